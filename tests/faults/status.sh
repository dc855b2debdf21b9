#!/usr/bin/env bash
# What the real board says of itself outside its window, on the embedded lab database: the
# health in viscboard --status (each exit code), in its log file as it happens (while a command
# still waits on the database), and in the system's log (a syslog socket of the test's own: one
# warning once a health other than all well has lasted Health/ReportAfterSeconds, one
# information at its end). The lab database held by another process makes imports held.
# Usage: status.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
begin_test
. "$root/scripts/xdisplay.sh"
start_virtual_display 800x760x24
password=status-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 10 >/dev/null
mkdir -p "$tmp/share" "$tmp/state"
. "$root/tests/faults/board.sh"
board_ini "$tmp/share"
printf '[Database]\nLoginTimeoutSeconds=1\nCommandTimeoutSeconds=2\n[Health]\nReportAfterSeconds=2\n' \
    >> "$tmp/board.ini"
status() { # [--json]: the board's answer in $said, its exit code in $code
    code=0
    said=$(XDG_STATE_HOME=$tmp/state "$bin/viscboard" --status "$@") || code=$?
}

status
check "no board running: exit code 3 ($code: $said)" test "$code" = 3 -a "$said" = "viscboard: no board is running"

# The test's own syslog socket: every datagram a line of $tmp/syslog.txt.
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a") as out:
    print("ready", file=out, flush=True)
    while True:
        print(s.recv(65536).decode(), file=out, flush=True)
' "$tmp/log.sock" "$tmp/syslog.txt" & pids+=($!)
wait_for 10 grep -q ready "$tmp/syslog.txt"

start_viscboard "$tmp/board.ini" XDG_STATE_HOME="$tmp/state" VISCBOARD_SYSLOG_SOCKET="$tmp/log.sock"
xdotool mousemove $((bx + 115)) $((by + 19)) click 1 # ticked, nobody signed in
waiting() { status; [ "$code" = 1 ]; }
check "nobody signed in: exit code 1" wait_for 10 waiting
check "the line says why" test "${said#viscboard waiting since *: Nobody is signed in}" != "$said"
xdotool mousemove $((bx + 115)) $((by + 19)) click 1 # unticked: the sign-in ticks it
off() { status; [ "$code" = 0 ]; }
wait_for 10 off
"$root/scripts/x-signin.sh" "$board" "$password" >/dev/null
all_well() { status; [ "$code" = 0 ] && [ "${said#*: Importing}" != "$said" ]; }
check "signed in and importing: exit code 0" wait_for 10 all_well
check "the line says all well ($said)" test "${said#viscboard ok since *: Importing}" != "$said"
# From here on (the spell of waiting before the sign-in may or may not have lasted long enough).
base=$(wc -l < "$tmp/syslog.txt")
since_base() { tail -n +$((base + 1)) "$tmp/syslog.txt"; }
warnings() { since_base | grep -c '^<12>.* viscboard\[[0-9]*\]: viscboard held: ' || true; }
infos() { since_base | grep -c '^<14>.* viscboard\[[0-9]*\]: viscboard ok: ' || true; }

# Another process holds the lab database: the board's commands wait for it and are given up at
# their deadline; imports are held.
mkfifo "$tmp/release"
python3 -c '
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
c.execute("BEGIN EXCLUSIVE")
print("held", flush=True)
open(sys.argv[2]).read()
' "$tmp/lab.db" "$tmp/release" > "$tmp/held" & holder=$!
pids+=($holder)
wait_for 30 grep -q held "$tmp/held"
printf '%8s   %s %s %7s%9s\r\n' 00012345 1 1 300 45.600 > "$tmp/share/viscosities.txt"
held() { status; [ "$code" = 2 ]; }
check "imports held: exit code 2" wait_for 30 held
check "the line says held ($said)" test "${said#viscboard held since }" != "$said"
# The log as it happens: the health's change is in the file while the command still waits.
check "health: held is in the log file while the database still holds the board's command" \
    wait_for 2 grep -q "health: held - " "$tmp/board.log"
check "and the database does hold it still" sh -c "! grep -q ' -> ' '$tmp/board.log'"
status --json
check "--json says the same for scripts" sh -c "printf '%s' '$said' | python3 -c 'import json, sys; d = json.load(sys.stdin); sys.exit(0 if d[\"state\"] == \"held\" and d[\"exit_code\"] == 2 and d[\"running\"] else 1)'"
one_warning() { [ "$(warnings)" -ge 1 ]; }
check "held for ReportAfterSeconds: a warning in the system's log, with the tooltip's text" \
    wait_for 30 one_warning
echo > "$tmp/release"
wait "$holder" 2>/dev/null || true
check "once the database answers: exit code 0" wait_for 60 all_well
one_info() { [ "$(infos)" -ge 1 ]; }
check "its end: an information in the system's log" wait_for 10 one_info
check "one warning and one information, nothing else ($(warnings), $(infos))" \
    test "$(warnings)" = 1 -a "$(infos)" = 1 -a "$(since_base | wc -l)" = 2

kill -9 "$board"
wait "$board" 2>/dev/null || true
status
check "the board gone (killed): exit code 3 ($said)" test "$code" = 3

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
