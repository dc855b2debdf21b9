#!/usr/bin/env bash
# Signs in on a running board and ticks its import box with real X pointer and key events. It
# waits for each window it acts on (never a fixed time) and fails when one does not come.
# Usage: x-signin.sh BOARD_PID PASSWORD
set -euo pipefail
pid=$1 password=$2
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true; }
until_true() { # seconds, command
    local end=$((SECONDS + $1)); shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}
board_shown() { win=$(windows | head -1); [ -n "$win" ]; }
until_true 10 board_shown || { echo "board window not found" >&2; exit 1; }
# The sign-in dialog: the board's other window, at its own size (530 x 208).
dialog_shown() {
    dlg=$(windows | grep -v "^$win\$" | head -1)
    [ -n "$dlg" ] && xdotool getwindowgeometry "$dlg" 2>/dev/null | grep -q "Geometry: 530x208"
}
dialog_gone() { [ -z "$(windows | grep -v "^$win\$")" ]; }

eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y of the board
# The user label's middle (client area begins 3 pixels inside the window).
xdotool mousemove $((X + 3 + 52)) $((Y + 3 + 16)) click 1
until_true 10 dialog_shown || { echo "sign-in dialog not found" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool type --delay 20 "$password"
xdotool mousemove $((X + 100)) $((Y + 170)) click 1   # the log-in button
until_true 20 dialog_gone || { echo "sign-in dialog did not close" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 3 + 112)) $((Y + 3 + 16)) click 1   # the import check box
