#!/usr/bin/env bash
# Clicks on the sign-in dialog while its password check waits for a database that never
# answers (PostgreSQL's driver against a socket that takes the connection and says nothing),
# on the real binary in a real window (Xvfb with openbox), with real X events: Log off is not
# acted on (nobody is signed in, the check's error is told when it comes); Cancel closes the
# dialog at once and its late error is never shown.
# Usage: signin_wait_x11.sh BIN_DIR
set -euo pipefail
bin=$1
. "$(dirname "$0")/common.sh"
begin_test
. "$(dirname "$0")/../../scripts/xdisplay.sh"
start_virtual_display 800x760x24 openbox

# The silent database: connections are taken into the listen queue and never answered.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print(s.getsockname()[1], flush=True); time.sleep(3600)' > "$tmp/port" & pids+=($!)
wait_for 5 test -s "$tmp/port"
mkdir -p "$tmp/share"
cat > "$tmp/board.ini" <<INI
[Database]
ConnectString=DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=$(cat "$tmp/port");Database=lab;Uid=u;Pwd=p
LoginTimeoutSeconds=2
CommandTimeoutSeconds=2
[Share]
Folder=$tmp/share
[Log]
File=$tmp/board.log
[History]
File=$tmp/recent.tsv
INI
start_viscboard "$tmp/board.ini"
others() { xdotool search --onlyvisible --pid "$board" | grep -vx "$win" || true; }
dialog() { # the sign-in dialog's window, by its size
    for w in $(others); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        [ "$WIDTH x $HEIGHT" = "530 x 208" ] && echo "$w" && return 0
    done
    return 1
}
open_dialog() { # opens it from the user label, types the password; its corner in dx, dy
    xdotool mousemove $((bx + 55)) $((by + 19)) click 1
    wait_for 5 dialog >/dev/null
    dlg=$(dialog)
    eval "$(xdotool getwindowgeometry --shell "$dlg")"
    dx=$X dy=$Y
    xdotool type --delay 20 "some-password"
}
zone() { xdotool mousemove $((dx + $1)) $((dy + 173)) click 1; } # 129 log in, 289 log off, 445 cancel
failures() { grep -c "password check failed" "$tmp/board.log" 2>/dev/null || true; }

# Log off while the check waits: not acted on; the dialog stays until the check ends.
open_dialog
zone 129
zone 289
check "Log off during the check leaves the dialog open" dialog >/dev/null
check "the check ends on its own and says why" wait_for 15 sh -c "[ \"\$(grep -c 'password check failed' '$tmp/board.log')\" = 1 ]"
box() { for w in $(others); do [ "$w" != "$(dialog)" ] && echo "$w" && return 0; done; return 1; }
windows_beside_board() { [ "$(others | wc -l)" = "$1" ]; }
check "its error is told in a box" wait_for 5 windows_beside_board 2
xdotool windowfocus --sync "$(box)" key Return
check "the box closes on Return" wait_for 5 windows_beside_board 1
zone 445 # no check waits now: Cancel closes the dialog
check "the dialog closes on Cancel" wait_for 5 windows_beside_board 0

# Cancel while the check waits: the dialog closes at once, and its late error is never shown.
open_dialog
zone 129
zone 445
check "Cancel during the check closes the dialog at once" wait_for 2 windows_beside_board 0
check "the check given up ends" wait_for 15 sh -c "[ \"\$(grep -c 'password check failed' '$tmp/board.log')\" = 2 ]"
# Anything the check's end would show comes before the next click is handled: a dialog opened
# after it is the only window beside the board.
open_dialog
check "no late error box" windows_beside_board 1
zone 445
check "nobody was signed in" sh -c "! grep -q 'employee number now\|signed in' '$tmp/board.log'"
check "the board still runs" kill -0 "$board"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
