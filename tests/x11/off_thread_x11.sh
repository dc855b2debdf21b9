#!/usr/bin/env bash
# The board's work runs off the window's thread, on the real binary in a real X window under a
# given window manager, driven by real X events, on the embedded lab database:
# - the sign-in dialog opened during a backlog opens at once, and results go on being recorded
#   while it is open;
# - another operator signs in during the pass: every result sent after the database answered the
#   sign-in carries the new employee number, every one before it the old;
# - a database that stops answering during a backlog (another process holds it locked: every
#   command waits for it): a click opens the dialog, and a drag moves the board, within 200 ms;
#   once it answers again, every line is recorded once.
# Usage: off_thread_x11.sh BIN_DIR [matchbox|openbox]
set -euo pipefail
bin=$1
wm=${2:-matchbox}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
begin_test
. "$root/scripts/xdisplay.sh"
start_virtual_display 800x760x24 "$wm"

password=thread-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
printf 'other-pass\n' | "$bin/viscboard-labdb" --db "$tmp/lab.db" add-operator 77 "Jaan Tamm" Jaan Tamm >/dev/null
mkdir -p "$tmp/share"
. "$root/tests/faults/board.sh"
board_ini "$tmp/share"
start_board
. "$root/tests/faults/counting.sh"
log=$tmp/board.log
n=$(sized 3000 20000)

dialog() { # the sign-in dialog's window, by its size
    for w in $(xdotool search --onlyvisible --pid "$board" 2>/dev/null | grep -vx "$win"); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Geometry: 530x208" && echo "$w" && return 0
    done
    return 1
}
dialog_gone() { ! dialog >/dev/null; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A backlog: the analyser's lines, written as fast as it can.
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/share" --interval-ms 0 --junk-share 0 \
    --count "$n" --seed 3 > "$tmp/lines"
wait_for 60 logged_at_least "$log" 100

# Clicks the user label; $took: the milliseconds until a second window of the board's shows,
# from the moment the click has been sent (the click program's own start is not the board's).
# One process a look, so that looking costs little of the time measured; that the window is
# the dialog is checked after.
click_user_label() {
    xdotool mousemove $((bx + 3 + 52)) $((by + 3 + 16))
    xdotool click 1
    local t0
    t0=$(now_ms)
    until [ "$(xdotool search --onlyvisible --pid "$board" 2>/dev/null | wc -l)" -ge 2 ]; do
        [ $(( $(now_ms) - t0 )) -lt 10000 ] || break
        sleep 0.01
    done
    took=$(( $(now_ms) - t0 ))
}

# The user label clicked during the backlog: the dialog opens at once.
click_user_label
check "the board's second window is the sign-in dialog" wait_for 5 dialog
check "the dialog opens during the backlog within 200 ms ($took ms)" test "$took" -le 200
at_open=$(results_logged "$log")
check "results are recorded while the dialog is open" \
    wait_for 30 logged_at_least "$log" $((at_open + 100))

# Another operator signs in during the pass.
dlg=$(dialog)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool type --delay 20 other-pass
xdotool mousemove $((X + 100)) $((Y + 170)) click 1
check "the dialog closes once the database answers" wait_for 20 dialog_gone
check "the board says who signed in" wait_for 10 grep -q "employee number now 77" "$log"
wait_for 300 settled "$n" || true
check "every line recorded once ($(determinations | wc -l) of $n)" \
    test "$(determinations | wc -l)" = "$n" -a "$(lost_lines "$tmp/lines")" = 0
# In the order they were recorded: the old number, then the new one, and the old one on no line
# sent after the sign-in's answer (only the one in flight as it came may carry it).
sent_before=$(awk '/employee number now 77/ { print n + 0; exit } / -> / { n++ }' "$log")
old=$(determinations | awk -F, '$11 == 512' | wc -l)
order=$(determinations | awk -F, '{ print $11 }' | uniq | tr '\n' ' ')
check "the operator changes once, 512 then 77 ($order)" test "$order" = "512 77 "
check "no result sent after the sign-in carries the old number ($old, $sent_before logged before it)" \
    test "$old" -le $((sent_before + 1))

# A second backlog, and the lab database held by another process meanwhile: the board's
# commands wait for it (and are given up, and retried, at their deadline).
first=$n
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/share" --interval-ms 0 --junk-share 0 \
    --count "$n" --seed 4 > "$tmp/lines2"
wait_for 60 logged_at_least "$log" $((first + 100))
mkfifo "$tmp/release"
python3 -c '
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
c.execute("BEGIN EXCLUSIVE")
print("held", flush=True)
open(sys.argv[2]).read()  # until the test lets go
' "$tmp/lab.db" "$tmp/release" > "$tmp/held" & holder=$!
pids+=($holder)
check "another process holds the lab database" wait_for 30 grep -q held "$tmp/held"
# The board's command under way now waits: nothing more is recorded.
# The log holds every result within a second of it: once its count stays for a second and a
# half, nothing more is being recorded.
still() { local before; before=$(results_logged "$log"); sleep 1.5; [ "$(results_logged "$log")" = "$before" ]; }
check "the board's commands wait for the database" wait_for 10 still
click_user_label
check "with the database silent, the dialog opens within 200 ms ($took ms)" test "$took" -le 200
check "it is the sign-in dialog" wait_for 5 dialog >/dev/null
dlg=$(dialog)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove $((X + 445)) $((Y + 173)) click 1
check "and Cancel closes it" wait_for 10 dialog_gone
# A drag by bare board (between bath 1 and bath 2): the board follows at once.
xdotool mousemove $((bx + 60)) $((by + 250)) mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((bx + 60 + step * 20)) $((by + 250 + step * 10)); done
t0=$(now_ms)
xdotool mouseup 1
moved() { eval "$(xdotool getwindowgeometry --shell "$win")"; [ "$X,$Y" = "$((bx + 100)),$((by + 50))" ]; }
until moved; do [ $(( $(now_ms) - t0 )) -lt 10000 ] || break; sleep 0.01; done
took=$(( $(now_ms) - t0 ))
check "with the database silent, a drag moves the board within 200 ms ($took ms)" \
    test "$took" -le 200 -a "$X,$Y" = "$((bx + 100)),$((by + 50))"
echo > "$tmp/release"
wait "$holder" 2>/dev/null || true
wait_for 300 settled $((2 * n)) || true
check "once it answers, every line of both backlogs recorded once ($(determinations | wc -l) of $((2 * n)))" \
    test "$(determinations | wc -l)" = $((2 * n)) -a "$(lost_lines "$tmp/lines" "$tmp/lines2")" = 0

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
