#!/usr/bin/env bash
# Bad input costs bounded memory: the real board on the embedded lab database reads a results
# file that is one line of BAD_INPUT_MB megabytes (64; 200 with VISC_SOAK=1) with no break, then one of as many
# megabytes of junk lines; its peak memory stays within twice what it used when idle, the long
# line is kept in the rejects file by its start and size, and a result after the junk is
# recorded.
# Usage: bad_input.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
# Small: 64 MB, still far more than twice the idle board; full: 200 MB.
mb=${BAD_INPUT_MB:-$(sized 64 200)}
begin_test
mkdir -p "$tmp/share" "$tmp/home"
. "$root/scripts/xdisplay.sh"
start_virtual_display
password=bad-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
. "$root/tests/faults/board.sh"
board_ini "$tmp/share"
start_board HOME="$tmp/home" XDG_STATE_HOME="$tmp/home/state"
. "$root/tests/faults/counting.sh"
peak() { awk '/^VmHWM/ {print $2}' "/proc/$board/status"; }
resident() { awk '/^VmRSS/ {print $2}' "/proc/$board/status"; }
line() { printf '%8s   %s %s %7s%9s\r\n' "$1" 1 2 300 45.000; }

# Idle, after a first result (the lab database and the pass have run once).
line 00012345 > "$tmp/share/viscosities.txt"
wait_for 30 settled 1 || true
idle=$(resident)
echo 5 > "/proc/$board/clear_refs" # the peak counts from here
echo "idle: $idle KB resident"

# One line, no break, digits all the way: meant as a result, far too long to be one.
python3 - "$tmp/share/viscosities.txt" "$mb" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"00012346")
    chunk = b"9" * (1 << 20)
    for _ in range(int(sys.argv[2])):
        f.write(chunk)
PY
rejects=$tmp/home/state/viscboard/rejected-lines.txt
wait_for 120 sh -c "[ -s '$rejects' ] && [ ! -e '$tmp/share/viscosities.txt' ] && [ ! -e '$tmp/share/viscosities.tmp' ]" || true
one=$(peak)
check "one line of $mb MB: peak $one KB, within twice the idle $idle KB" test "$one" -le $((2 * idle))
check "the long line is kept by its start and size" \
    grep -q "a line of $((mb * 1048576 + 8)) bytes, longer than any result line	00012346999" "$rejects"

# As many megabytes of junk lines, then a result.
python3 - "$tmp/share/viscosities.txt" "$mb" <<'PY'
import sys
junk = b"########   ? ?  ERROR  *********\r\n" * 32768
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2]) * (1 << 20) // len(junk)):
        f.write(junk)
    f.write(b"00012347   1 2     300   45.000\r\n")
PY
wait_for 180 settled 2 || true
many=$(peak)
check "$mb MB of junk lines: peak $many KB, within twice the idle $idle KB" test "$many" -le $((2 * idle))
recorded_after() { determinations | grep -q ',00012347,'; }
check "the result after the junk is recorded" recorded_after
check "no error ended a pass" sh -c "! grep -q 'pass ended on error' '$tmp/board.log'"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
