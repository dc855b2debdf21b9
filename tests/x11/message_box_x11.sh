#!/usr/bin/env bash
# The board's message boxes under both window managers we use (matchbox, openbox), on the real
# binary with real X events: the start-up box stands above the top-most board; a wrong
# password's box takes the keyboard back after a click on the board, leaves the board idle and
# its memory flat while it is up, and closes on Return.
# Usage: message_box_x11.sh BIN_DIR SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
mkdir -p "$shots"
. "$(dirname "$0")/common.sh"
begin_test
. "$(dirname "$0")/../../scripts/xdisplay.sh"

printf 'box-pass\n' | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 5 >/dev/null
mkdir -p "$tmp/share"
# A bad number: the board starts on the default and says so in a box.
printf '[Database]\nConnectString=sqlite:%s/lab.db\nLoginTimeoutSeconds=abc\n[Share]\nFolder=%s\n[Log]\nFile=%s/board.log\n' \
    "$tmp" "$tmp/share" "$tmp" > "$tmp/board.ini"

origin() { # the window's top-left corner on the screen, in X and Y (whatever frame it has)
    X=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print $NF}')
    Y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ {print $NF}')
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

for wm in matchbox openbox; do
    pids=()
    start_virtual_display 800x760x24 "$wm"
    : > "$tmp/board.log"
    "$bin/viscboard" --config "$tmp/board.ini" 2>>"$tmp/board.err" & board=$!
    pids+=($board)
    board_window() {
        for w in $(xdotool search --onlyvisible --pid "$board" 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            [ "$WIDTH x $HEIGHT" = "178 x 672" ] && echo "$w" && return 0
        done
        return 1
    }
    others() { xdotool search --onlyvisible --pid "$board" 2>/dev/null | grep -vx "$(board_window)" || true; }
    one_other() { [ "$(others | wc -l)" = 1 ]; }
    none_other() { [ -z "$(others)" ]; }

    # The start-up box, above the board where they overlap: its face, not the board's teal.
    wait_for 10 one_other
    origin "$(board_window)"
    bx=$X by=$Y
    startup=$(others)
    eval "$(xdotool getwindowgeometry --shell "$startup")"
    origin "$startup"
    import -window root "$shots/startup_box_$wm.png"
    face=$(pixel "$shots/startup_box_$wm.png" $((X + WIDTH - 12)) $((Y + 8)))
    check "$wm: the start-up box is drawn" test "$face" != "0,128,128"
    px=$(( X > bx ? X + 8 : bx + 8 ))   # where the two overlap, if they do
    if [ "$px" -lt $((bx + 170)) ] && [ "$px" -lt $((X + WIDTH - 24)) ]; then
        # The board asks to be top-most again at every tick (each second): looked at over three.
        above=0
        for _ in 1 2 3 4 5 6; do
            import -window root "$tmp/look.png"
            [ "$(pixel "$tmp/look.png" "$px" $((Y + 8)))" = "$face" ] && above=$((above + 1))
            sleep 0.5
        done
        check "$wm: the start-up box stands above the top-most board ($above of 6 looks)" test "$above" = 6
    fi
    xdotool mousemove --window "$startup" $((WIDTH - 50)) $((HEIGHT - 22)) click 1
    check "$wm: the start-up box closes on OK" wait_for 5 none_other

    # A wrong password.
    xdotool mousemove $((bx + 55)) $((by + 19)) click 1
    wait_for 5 one_other
    xdotool type --delay 20 "not-the-password"
    xdotool mousemove --window "$(others)" 129 173 click 1
    box_up() { one_other && [ "$(xdotool getwindowgeometry "$(others)" 2>/dev/null | grep -c '530x208')" = 0 ]; }
    check "$wm: a wrong password is told in a box" wait_for 10 box_up
    box=$(others)
    # The operator clicks the board; the box gets the keyboard back.
    xdotool mousemove $((bx + 60)) $((by + 300)) click 1
    check "$wm: the box has the keyboard after a click on the board" \
        wait_for 5 sh -c "[ \"\$(xdotool getwindowfocus)\" = $box ]"
    # Over two seconds with the box up: nearly no CPU (a focus loop burns a third of a core
    # and grows by megabytes a second).
    t0=$(cpu_ticks "$board") m0=$(rss_kb "$board")
    sleep 2
    t1=$(cpu_ticks "$board") m1=$(rss_kb "$board")
    echo "$wm: with the box up for 2 s: $((t1 - t0)) CPU ticks, RSS $m0 -> $m1 kB"
    check "$wm: the board idles while the box is up" test $((t1 - t0)) -lt 40
    check "$wm: its memory stays flat" test $((m1 - m0)) -lt 1024
    import -window root "$shots/wrong_password_$wm.png"
    xdotool key Return
    check "$wm: the box closes on Return" wait_for 5 none_other
    check "$wm: nobody was signed in" sh -c "! grep -q 'signed in as\|employee number now' '$tmp/board.log'"
    check "$wm: the board still runs" kill -0 "$board"
    cleanup_display() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
    cleanup_display
    wait "$board" 2>/dev/null || true
done

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
