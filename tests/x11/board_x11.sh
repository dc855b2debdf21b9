#!/usr/bin/env bash
# The real viscboard binary in a real X window (Xvfb with the matchbox window manager),
# driven only through real X events: sign-in, import, lights, drag, close.
# Usage: board_x11.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/common.sh"
begin_test

# A display of our own, with a small window manager so that "on top" means something.
. "$(dirname "$0")/../../scripts/xdisplay.sh"
start_virtual_display

# A lab database with the demo operator and samples, a share, and the settings.
printf 'x11-pass\n' | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 10
mkdir -p "$tmp/share"
cat > "$tmp/board.ini" <<INI
[Database]
ConnectString=sqlite:$tmp/lab.db
[Share]
Folder=$tmp/share
[Log]
File=$tmp/board.log
[History]
File=$tmp/recent.tsv
INI
check "board is 178 x 672" start_viscboard "$tmp/board.ini"
untitled() { xprop -id "$1" WM_NAME _NET_WM_NAME | grep -Evq '= *(\"\")?$|not found' && return 1; return 0; }
check "board has no window title" untitled "$win"

# Health: the check box's surround is at (122, 19) in the window, its colour the state's.
box() { pixel "$1" $((bx + 122)) $((by + 19)); }
health_logged() { grep -q "health: $1" "$tmp/board.log"; }
# While the health is not all well its colour runs round the whole board (178 x 672), 8 pixels
# wide: looked at on each side, 2 pixels in, where no box or tooltip lies over it.
# The sides are read well below the check box: its tooltip, open in the shot, can run over the
# board's right edge for a few lines (how many depends on the machine's fonts).
framed() { # FILE COLOUR
    [ "$(pixel "$1" $((bx + 89)) $((by + 2)))" = "$2" ] &&
        [ "$(pixel "$1" $((bx + 89)) $((by + 669)))" = "$2" ] &&
        [ "$(pixel "$1" $((bx + 2)) $((by + 400)))" = "$2" ] &&
        [ "$(pixel "$1" $((bx + 175)) $((by + 400)))" = "$2" ]
}
# Windows of a process shown on a display, counted: a tooltip, a menu or a box is one more.
shown() { DISPLAY=${2:-$DISPLAY} xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
more_shown() { [ "$(shown "$1" "${3:-}")" -gt "$2" ]; } # PID COUNT [DISPLAY]
shot_with_tooltip() { # NAME: the pointer rests on the check box until its tooltip shows
    local before; before=$(shown "$board")
    xdotool mousemove $((bx + 115)) $((by + 19)) mousemove $((bx + 114)) $((by + 19))
    wait_for 5 more_shown "$board" "$before" || true
    import -window root "$out/$1.png"
    xdotool mousemove $((bx + 60)) $((by + 250))
}

# Ticked with nobody signed in: the board waits, and says so.
xdotool mousemove $((bx + 115)) $((by + 19)) click 1
check "health waiting is logged with its reason" wait_for 5 sh -c "grep -q 'health: waiting - Nobody is signed in' '$tmp/board.log'"
shot_with_tooltip health-waiting
check "waiting shows yellow round the check box" test "$(box "$out/health-waiting.png")" = "255,255,0"
check "and a yellow frame runs round the whole board" framed "$out/health-waiting.png" 255,255,0

# Sign in: the user label, the password typed, the log-in zone.
xdotool mousemove $((bx + 55)) $((by + 19)) click 1
wait_for 5 sh -c "xdotool search --onlyvisible --pid $board | grep -vx $win" >/dev/null
dlg=$(xdotool search --onlyvisible --pid "$board" | grep -vx "$win" | head -1)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
dx=$X dy=$Y
check "dialog is 530 x 208" test "$WIDTH x $HEIGHT" = "530 x 208"
check "dialog has no window title" untitled "$dlg"
xdotool type --delay 30 "x11-pass"
masked() { [ "$(convert "$out/signin.png" -crop 140x17+$((dx + 58))+$((dy + 66)) -threshold 50% -format "%[fx:int(w*h*(1-mean))]" info:)" -gt 20 ]; }
check "password box shows masked characters" shot_until 5 signin masked
# The picture shows: the button outlines under the zones, the close box.
check "log-in button outline under its zone" test "$(pixel "$out/signin.png" $((dx + 56)) $((dy + 170)))" = "255,255,255"
check "close box outline under its zone" test "$(pixel "$out/signin.png" $((dx + 474)) $((dy + 30)))" = "255,255,255"
xdotool mousemove $((dx + 120)) $((dy + 175)) click 1
wait_for 5 sh -c "! xdotool search --onlyvisible --pid $board | grep -qvx $win"
# The box is ticked: drop a results file: one pair within the QC limit at 1 - 1, one pair
# outside it at 2 - 3.
line() { printf '%8s   %1d %1d %7s%9s\r\n' "$@"; }
{
    line 12345 1 1 300.10 45.678
    line 12345 1 1 300.20 45.690
    line 12346 2 3 250.00 10.200
    line 12346 2 3 251.00 11.700
} > "$tmp/share/viscosities.txt"
wait_for 15 sh -c "[ ! -e '$tmp/share/viscosities.txt' ] && [ ! -e '$tmp/share/viscosities.tmp' ]"
painted() { [ "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 380)))" = "255,0,0" ] && [ "$(box "$out/board.png")" = "0,128,128" ]; }
shot_until 5 board painted || true
csv=$("$bin/viscboard-labdb" --db "$tmp/lab.db" list)
check "four determinations with the operator's number" \
    test "$(echo "$csv" | tail -n +2 | awk -F, '$11 == 512' | wc -l)" = 4
check "light 1 - 1 is green" test "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 60)))" = "0,255,0"
check "light 2 - 3 is red" test "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 380)))" = "255,0,0"
check "light 3 - 4 is green" test "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 645)))" = "0,255,0"
check "ok shows the board's teal round the check box" test "$(box "$out/board.png")" = "0,128,128"
check "no sound-backend noise on standard error" sh -c "! grep -q 'ALSA lib' '$tmp/board.err'"

# Held: another program holds the lab database's write lock; the import fails after its busy
# wait, imports are held and retried, and go through once the lock is gone.
python3 - "$tmp/lab.db" "$tmp/locked" <<'PY' & locker=$!
import sqlite3, sys, os, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
while os.path.exists(sys.argv[2]):
    time.sleep(0.05)
c.execute("ROLLBACK")
PY
pids+=($locker)
wait_for 5 test -e "$tmp/locked"
{
    line 12348 3 1 300.00 50.000
    line 12348 3 1 301.00 52.500
} > "$tmp/share/viscosities.txt"
check "health held is logged" wait_for 20 health_logged held
shot_with_tooltip health-held
check "held shows red round the check box" test "$(box "$out/health-held.png")" = "255,0,0"
check "and a red frame runs round the whole board" framed "$out/health-held.png" 255,0,0
rm -f "$tmp/locked"
wait "$locker" || true
# The held message stayed open, above the board, while imports went on; OK closes it.
# The box, told from the tooltip still up: the window with a dialog's type.
mb=""
for w in $(xdotool search --onlyvisible --pid "$board" | grep -vx "$win"); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG && mb=$w
done
check "the held message is open" test -n "$mb"
check "the held message is owned by the board" sh -c "xprop -id $mb WM_TRANSIENT_FOR | grep -q $(printf '0x%x' "$win")"
xdotool windowfocus --sync "$mb" key Return
check "imports resume by themselves" wait_for 20 sh -c "[ ! -e '$tmp/share/viscosities.tmp' ]"
check "health back to ok" wait_for 5 sh -c "tail -1 '$tmp/board.log' >/dev/null; grep 'health:' '$tmp/board.log' | tail -1 | grep -q 'health: ok'"

# Two boards on the second desktop: one whose data source does not exist (told at start,
# shown as unreachable), then one on the same share as the first (shown as another board's).
desk1=$DISPLAY
start_virtual_display
desk2=$DISPLAY
second_board() { # NAME INI_TEXT: starts it on the second desktop; its pid in $b2, window in $w2
    printf '%s\n' "$2" > "$tmp/$1.ini"
    DISPLAY=$desk2 "$bin/viscboard" --config "$tmp/$1.ini" 2>>"$tmp/$1.err" & b2=$!
    pids+=($b2)
    w2=""
    wait_for 10 board_two_shown || true
}
board_two_shown() { # the second board's window, by its size
    for w in $(DISPLAY=$desk2 xdotool search --onlyvisible --pid "$b2" 2>/dev/null); do
        eval "$(DISPLAY=$desk2 xdotool getwindowgeometry --shell "$w")"
        if [ "$WIDTH x $HEIGHT" = "178 x 672" ]; then w2=$w b2x=$X b2y=$Y; return 0; fi
    done
    return 1
}
second_board nodsn "[Database]
ConnectString=DSN=NO_SUCH_LAB;UID=u;PWD=p
[Share]
Folder=$tmp/share
[Log]
File=$tmp/nodsn.log"
magenta() { [ "$(pixel "$out/health-unreachable.png" $((b2x + 122)) $((b2y + 19)))" = "255,0,255" ]; }
check "unreachable database is told at start" wait_for 5 grep -q "the ODBC data source NO_SUCH_LAB is not set up" "$tmp/nodsn.log"
on_desk2() { local DISPLAY=$desk2; export DISPLAY; "$@"; }
check "unreachable shows magenta round the check box" on_desk2 shot_until 5 health-unreachable magenta
check "and a magenta frame runs round the whole board" sh -c "$(declare -f framed pixel); bx=$b2x by=$b2y framed '$out/health-unreachable.png' 255,0,255"
kill "$b2"; wait "$b2" 2>/dev/null || true
second_board other "[Database]
ConnectString=sqlite:$tmp/lab.db
[Share]
Folder=$tmp/share
[Log]
File=$tmp/other.log"
DISPLAY=$desk2 xdotool mousemove $((b2x + 115)) $((b2y + 19)) click 1
check "the second board says another board imports" wait_for 5 grep -q "health: other board" "$tmp/other.log"
shown_before=$(shown "$b2" "$desk2")
DISPLAY=$desk2 xdotool mousemove $((b2x + 115)) $((b2y + 19)) mousemove $((b2x + 114)) $((b2y + 19))
wait_for 5 more_shown "$b2" "$shown_before" "$desk2" || true
DISPLAY=$desk2 import -window root "$out/health-other-board.png"
check "another board shows blue round the check box" test "$(pixel "$out/health-other-board.png" $((b2x + 122)) $((b2y + 19)))" = "0,0,255"
check "and a blue frame runs round the whole board" sh -c "$(declare -f framed pixel); bx=$b2x by=$b2y framed '$out/health-other-board.png' 0,0,255"
kill "$b2"; wait "$b2" 2>/dev/null || true
export DISPLAY=$desk1

# The recent results: two reruns (2 - 3 and 3 - 1); a right click on the board opens its
# menu, the first item the window; one rerun acknowledged from the keyboard.
shown_before=$(shown "$board")
xdotool mousemove $((bx + 60)) $((by + 250)) click 3
wait_for 5 more_shown "$board" "$shown_before" || true
import -window root "$out/menu.png"
xdotool key Down Return
check "the menu opens the recent results" wait_for 5 sh -c "xdotool search --onlyvisible --name 'Recent results' >/dev/null"
rw=$(xdotool search --onlyvisible --name 'Recent results' | head -1)
eval "$(xdotool getwindowgeometry --shell "$rw")"
rx=$X ry=$Y rwidth=$WIDTH rheight=$HEIGHT
red() { convert "$1" -crop ${rwidth}x${rheight}+$rx+$ry +repage -fill black +opaque "rgb(255,0,0)" -fill white -opaque "rgb(255,0,0)" -format "%[fx:int(w*h*mean)]" info:; }
some_red() { [ "$(red "$out/recent-before.png")" -gt 0 ]; }
shot_until 5 recent-before some_red || true
before=$(red "$out/recent-before.png")
xdotool key Down Tab Return
check "the acknowledgement is logged" wait_for 5 grep -q "rerun acknowledged: 0001234[68]" "$tmp/board.log"
less_red() { [ "$(red "$out/recent.png")" -lt "$before" ]; }
shot_until 5 recent less_red || true
after=$(red "$out/recent.png")
check "two unacknowledged reruns marked red, then one ($before -> $after red pixels)" \
    test "$after" -gt 0 -a "$after" -lt "$before" -a "$before" -gt $((after + after / 2))
xdotool key Escape

# Drag by the background with real pointer events: the board moves by the pointer's offset.
# (60, 250) is bare board between bath 1 and bath 2.
xdotool mousemove $((bx + 60)) $((by + 250)) mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((bx + 60 + step * 20)) $((by + 250 + step * 10)); done
xdotool mouseup 1
moved() { eval "$(xdotool getwindowgeometry --shell "$win")"; [ "$X,$Y" = "$((bx + 100)),$((by + 50))" ]; }
wait_for 5 moved || true
eval "$(xdotool getwindowgeometry --shell "$win")"
check "drag moved the board by (100, 50), not $((X - bx)),$((Y - by))" test "$((X - bx)),$((Y - by))" = "100,50"
bx=$X by=$Y

# A sample the lab database does not know yet stops imports at its line (orange) and goes in by
# itself once it is registered.
line 20001 1 1 300 33.3 > "$tmp/share/viscosities.txt"
check "an unknown sample stops imports" wait_for 10 grep -q "health: stopped - The database answers nothing to sample 00020001 (line 1" "$tmp/board.log"
"$bin/viscboard-labdb" --db "$tmp/lab.db" add-sample 00020001 20001
recorded() { "$bin/viscboard-labdb" --db "$tmp/lab.db" list | grep -q "$1"; }
check "once registered, its result goes in by itself" wait_for 10 recorded 00020001
wait_for 10 sh -c "[ ! -e '$tmp/share/viscosities.tmp' ]"

# A cancelled sample with three lines in the work file: one question (the menu's item, then Yes)
# sets them all aside, and the result between them goes in.
"$bin/viscboard-labdb" --db "$tmp/lab.db" add-sample 00020002 20002
"$bin/viscboard-labdb" --db "$tmp/lab.db" cancel-sample 00020002
{
    line 20002 1 2 300 33.3
    line 12350 1 1 300 45.6
    line 20002 1 2 301 33.4
    line 20002 3 4 302 33.5
} > "$tmp/share/viscosities.txt"
check "a cancelled sample stops imports" wait_for 10 grep -q "health: stopped - The database answers nothing to sample 00020002 (line 1" "$tmp/board.log"
shown_before=$(shown "$board")
xdotool mousemove $((bx + 60)) $((by + 250)) click 3
wait_for 5 more_shown "$board" "$shown_before" || true
xdotool key Down Down Return
asked() { xdotool search --onlyvisible --pid "$board" 2>/dev/null | grep -qvx "$win"; }
check "the board asks before it sets lines aside" wait_for 5 asked
xdotool key alt+y
set_aside() { [ "$(grep -c 'not recorded: .*set aside by employee 512' "$tmp/board.log")" = 3 ]; }
check "one question sets the sample's three lines aside" wait_for 10 set_aside
check "and the result between them goes in" wait_for 10 recorded 00012350
check "the work file is done" wait_for 10 sh -c "[ ! -e '$tmp/share/viscosities.tmp' ]"

# Log off: results go on being recorded (employee number -1), and the board shows it.
xdotool mousemove $((bx + 55)) $((by + 19)) click 1
wait_for 5 sh -c "xdotool search --onlyvisible --pid $board | grep -vx $win" >/dev/null
dlg=$(xdotool search --onlyvisible --pid "$board" | grep -vx "$win" | head -1)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove $((X + 289)) $((Y + 173)) click 1
check "signed off is logged" wait_for 5 grep -q "health: waiting - Signed off: results are recorded without an operator (employee number -1)" "$tmp/board.log"
shot_with_tooltip health-signed-off
check "signed off shows yellow round the check box" test "$(box "$out/health-signed-off.png")" = "255,255,0"
check "and a yellow frame runs round the whole board" framed "$out/health-signed-off.png" 255,255,0

# A work file that cannot be imported stays when the board is closed.
"$bin/viscboard-labdb" --db "$tmp/lab.db" cancel-sample 00012347
line 12347 1 2 300 33.3 > "$tmp/share/viscosities.txt"
wait_for 10 test -e "$tmp/share/viscosities.tmp"
check "health stopped is logged with the sample and line" wait_for 5 grep -q "health: stopped - The database answers nothing to sample 00012347 (line 1" "$tmp/board.log"
shot_with_tooltip health-stopped
check "stopped shows orange round the check box" test "$(box "$out/health-stopped.png")" = "255,128,0"
check "and an orange frame runs round the whole board" framed "$out/health-stopped.png" 255,128,0
xdotool mousemove $((bx + 3 + 128 + 8)) $((by + 3 + 9 + 7)) click 1
check "close box ends the process" wait_for 5 sh -c "! kill -0 $board 2>/dev/null"
check "the unread work file stays" test -e "$tmp/share/viscosities.tmp"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
