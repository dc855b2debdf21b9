#!/usr/bin/env bash
# Signs in on a running board and ticks its import box with real X pointer and key events.
# Usage: x-signin.sh BOARD_PID PASSWORD
set -euo pipefail
pid=$1 password=$2
win=""
for _ in $(seq 1 50); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "board window not found" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y of the board
# The user label's middle (client area begins 3 pixels inside the window).
xdotool mousemove $((X + 3 + 52)) $((Y + 3 + 16)) click 1
sleep 1
dlg=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -v "^$win\$" | head -1)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool type --delay 20 "$password"
xdotool mousemove $((X + 100)) $((Y + 170)) click 1   # the log-in button
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 3 + 112)) $((Y + 3 + 16)) click 1   # the import check box
