# Sourced by the fault tests: the real board on the embedded lab database $tmp/lab.db ($bin: the
# programs, $root: the checkout, $password: the operator's).
board_ini() { # SHARE_FOLDER: writes $tmp/board.ini, the log in $tmp/board.log
    printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s\n[Log]\nFile=%s/board.log\n' \
        "$tmp" "$1" "$tmp" > "$tmp/board.ini"
}
start_board() { # [VAR=VALUE ...]: starts the board with that environment, signs in and ticks
    # its import box; its pid in $board, its window in $win. Its own folder (history, rejects,
    # progress kept locally) is the test's, not the user's.
    start_viscboard "$tmp/board.ini" XDG_STATE_HOME="$tmp/state" "$@"
    "$root/scripts/x-signin.sh" "$board" "$password" >/dev/null
}
