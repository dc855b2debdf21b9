# Sourced by the shell tests: their prologue and clean-up, counted checks, a pixel's colour,
# waiting for an event, and the board started and found by its window.

# The prologue of every shell test: a temporary folder in $tmp, the processes to end in $pids,
# and a clean-up at exit that ends them, runs the test's own (a function cleanup_more, where the
# test defines one) and removes the folder (kept with KEEP=1). Nothing in the clean-up decides
# the test's result: the script ends with the status it had.
begin_test() {
    tmp=$(mktemp -d)
    pids=()
    trap end_test EXIT
    trap "exit 130" INT TERM
}
end_test() {
    local rc=$? p
    set +e
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    declare -F cleanup_more >/dev/null && cleanup_more
    if [ -n "${KEEP:-}" ]; then echo "kept $tmp"; else rm -rf "$tmp" 2>/dev/null; fi
    exit "$rc"
}
# The board's window: the one of process PID at the board's size (178 x 672).
board_window() { # PID
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Geometry: 178x672" && echo "$w" && return 0
    done
    return 1
}
# Starts $bin/viscboard on the settings file with the environment given, its pid in $board
# (and in $pids), its standard error in $tmp/board.err, and waits for its window: its id in
# $win, its top-left corner in $bx, $by.
start_viscboard() { # INI [VAR=VALUE ...]
    local ini=$1
    shift
    env "$@" "$bin/viscboard" --config "$ini" 2>>"$tmp/board.err" & board=$!
    pids+=($board)
    wait_for 10 board_window "$board" >/dev/null || { echo "no board window" >&2; return 1; }
    win=$(board_window "$board")
    eval "$(xdotool getwindowgeometry --shell "$win")"
    bx=$X by=$Y
}
fails=0 passes=0
check() { # name, then a command that must succeed
    local name=$1; shift
    if "$@"; then passes=$((passes + 1)); echo "PASS: $name"; else fails=$((fails + 1)); echo "FAIL: $name"; fi
}
pixel() { # file x y -> "r,g,b"
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
# A test's size: the small one by default, which crosses every boundary the full one does; the
# full one with VISC_SOAK=1.
sized() { # SMALL FULL
    if [ "${VISC_SOAK:-}" = 1 ]; then echo "$2"; else echo "$1"; fi
}
# Screenshots into $out/NAME.png until the condition on the picture holds.
shot_until() { # SECONDS NAME COMMAND...
    local n=$(( $1 * 10 )) name=$2; shift 2
    for _ in $(seq 1 "$n"); do
        import -window root "$out/$name.png" && "$@" && return 0
        sleep 0.1
    done
    return 1
}
wait_for() { # seconds, command: true as soon as the command succeeds
    local n=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
}
