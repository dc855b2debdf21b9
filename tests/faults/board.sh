# Sourced by the fault tests: the real board on the embedded lab database $tmp/lab.db ($bin: the
# programs, $root: the checkout, $password: the operator's).
board_ini() { # SHARE_FOLDER: writes $tmp/board.ini, the log in $tmp/board.log
    printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s\n[Log]\nFile=%s/board.log\n' \
        "$tmp" "$1" "$tmp" > "$tmp/board.ini"
}
start_board() { # [VAR=VALUE ...]: starts the board with that environment, signs in and ticks
    # its import box; its pid in $board. Its own folder (history, rejects, progress kept
    # locally) is the test's, not the user's.
    env XDG_STATE_HOME="$tmp/state" "$@" "$bin/viscboard" --config "$tmp/board.ini" \
        2>>"$tmp/board.err" & board=$!
    pids+=($board)
    "$root/scripts/x-signin.sh" "$board" "$password" >/dev/null
}
