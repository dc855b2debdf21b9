#!/usr/bin/env bash
# The real viscboard binary in a real X window (Xvfb with the matchbox window manager),
# driven only through real X events: sign-in, import, lights, drag, close.
# Usage: board_x11.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
trap "exit 130" INT TERM   # so that the EXIT trap cleans up on a signal too
fails=0 passes=0
check() { # name, then a command that must succeed
    local name=$1; shift
    if "$@"; then passes=$((passes + 1)); echo "PASS: $name"; else fails=$((fails + 1)); echo "FAIL: $name"; fi
}
pixel() { # file x y -> "r,g,b"
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
wait_for() { # seconds, command
    local n=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
}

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
INI
"$bin/viscboard" --config "$tmp/board.ini" 2>>"$tmp/board.err" & board=$!
pids+=($board)
wait_for 10 xdotool search --onlyvisible --pid "$board" >/dev/null
win=$(xdotool search --onlyvisible --pid "$board" | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
bx=$X by=$Y
check "board is 178 x 672" test "$WIDTH x $HEIGHT" = "178 x 672"

# Sign in: the user label, the password typed, the log-in zone.
xdotool mousemove $((bx + 55)) $((by + 19)) click 1
wait_for 5 sh -c "xdotool search --onlyvisible --pid $board | grep -vx $win" >/dev/null
dlg=$(xdotool search --onlyvisible --pid "$board" | grep -vx "$win" | head -1)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
dx=$X dy=$Y
check "dialog is 530 x 208" test "$WIDTH x $HEIGHT" = "530 x 208"
xdotool type --delay 30 "x11-pass"
sleep 0.5
import -window root "$out/signin.png"
# The picture shows: the button outlines under the zones, the close box, the masked box.
check "log-in button outline under its zone" test "$(pixel "$out/signin.png" $((dx + 56)) $((dy + 170)))" = "255,255,255"
check "close box outline under its zone" test "$(pixel "$out/signin.png" $((dx + 474)) $((dy + 30)))" = "255,255,255"
dark=$(convert "$out/signin.png" -crop 140x17+$((dx + 58))+$((dy + 66)) -threshold 50% -format "%[fx:int(w*h*(1-mean))]" info:)
check "password box shows masked characters" test "$dark" -gt 20
xdotool mousemove $((dx + 120)) $((dy + 175)) click 1
wait_for 5 sh -c "! xdotool search --onlyvisible --pid $board | grep -qvx $win"
# Tick the import box, then drop a results file: one pair within the QC limit at 1 - 1, one
# pair outside it at 2 - 3.
xdotool mousemove $((bx + 115)) $((by + 19)) click 1
line() { printf '%8s   %1d %1d %7s%9s\r\n' "$@"; }
{
    line 12345 1 1 300.10 45.678
    line 12345 1 1 300.20 45.690
    line 12346 2 3 250.00 10.200
    line 12346 2 3 251.00 11.700
} > "$tmp/share/viscosities.txt"
wait_for 15 sh -c "[ ! -e '$tmp/share/viscosities.txt' ] && [ ! -e '$tmp/share/viscosities.tmp' ]"
sleep 0.5
import -window root "$out/board.png"
csv=$("$bin/viscboard-labdb" --db "$tmp/lab.db" list)
check "four determinations with the operator's number" \
    test "$(echo "$csv" | tail -n +2 | awk -F, '$11 == 512' | wc -l)" = 4
check "light 1 - 1 is green" test "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 60)))" = "0,255,0"
check "light 2 - 3 is red" test "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 380)))" = "255,0,0"
check "light 3 - 4 is green" test "$(pixel "$out/board.png" $((bx + 3 + 130)) $((by + 3 + 645)))" = "0,255,0"

# Drag by the background with real pointer events: the board moves by the pointer's offset.
# (60, 250) is bare board between bath 1 and bath 2.
xdotool mousemove $((bx + 60)) $((by + 250)) mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((bx + 60 + step * 20)) $((by + 250 + step * 10)); sleep 0.05; done
xdotool mouseup 1
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$win")"
check "drag moved the board by (100, 50), not $((X - bx)),$((Y - by))" test "$((X - bx)),$((Y - by))" = "100,50"
bx=$X by=$Y

# A work file that cannot be imported stays when the board is closed.
"$bin/viscboard-labdb" --db "$tmp/lab.db" cancel-sample 00012347
line 12347 1 2 300 33.3 > "$tmp/share/viscosities.txt"
wait_for 10 test -e "$tmp/share/viscosities.tmp"
sleep 1
xdotool mousemove $((bx + 3 + 128 + 8)) $((by + 3 + 9 + 7)) click 1
check "close box ends the process" wait_for 5 sh -c "! kill -0 $board 2>/dev/null"
check "the unread work file stays" test -e "$tmp/share/viscosities.tmp"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
