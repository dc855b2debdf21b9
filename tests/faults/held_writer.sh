#!/usr/bin/env bash
# A writer that opens the results file once and never lets go: it appends a line every 20 to
# 200 ms, never pausing, for HELD_SECONDS (12 s; 40 s with VISC_SOAK=1), and holds the
# file open a while after its last line. The real board reads the lines where the file is
# while the writer holds it, is killed and started again half-way, and takes the file over
# once the writer closes it: every line recorded while the writer still holds the file, none
# lost, none twice.
# Usage: held_writer.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
# Small: 12 s of writing (a restart at 6 s); full: 40 s.
seconds=${HELD_SECONDS:-$(sized 12 40)}
begin_test
. "$root/scripts/xdisplay.sh"
start_virtual_display
password=held-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
mkdir -p "$tmp/share" "$tmp/gen"
. "$root/tests/faults/board.sh"
board_ini "$tmp/share"
start_board
. "$root/tests/faults/counting.sh"
count() { determinations | wc -l; }

# The analyser's lines, written by one that holds the file: at most 200 ms apart, so the file
# is never seen at rest. It holds the file until told to let go.
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/gen" --burst $((seconds * 10)) --junk-share 0 \
    --seed 13 >/dev/null
tr -d '\r' < "$tmp/gen/viscosities.txt" > "$tmp/lines"
python3 - "$tmp/gen/viscosities.txt" "$tmp/share/viscosities.txt" "$seconds" "$tmp" <<'PY' &
import os, random, sys, time
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
seconds, tmp = float(sys.argv[3]), sys.argv[4]
rng = random.Random(3)
end = time.monotonic() + seconds
n = 0
with open(sys.argv[2], "ab", buffering=0) as out:
    for line in lines:
        out.write(line)
        n += 1
        if n == 1:
            open(tmp + "/first", "w").write(str(time.time_ns()))
        if time.monotonic() >= end:
            break
        time.sleep(rng.uniform(0.02, 0.2))
    open(tmp + "/written", "w").write(str(n))
    while not os.path.exists(tmp + "/let-go"):
        time.sleep(0.1)
PY
writer=$!
pids+=($writer)
wait_for 10 test -e "$tmp/first"
wait_for 60 logged_at_least "$tmp/board.log" 1
first_ms=$(( ($(date +%s%N) - $(cat "$tmp/first")) / 1000000 ))
echo "first line recorded $first_ms ms after it was written"
check "the first line is recorded while the writer holds the file" test ! -e "$tmp/written"

# Half-way, the board is killed and started again.
wait_for $((seconds)) sh -c "[ \$(( \$(date +%s%N) - $(cat "$tmp/first") )) -ge $((seconds * 500000000)) ]"
before=$(count)
kill -9 "$board"
start_board
check "the writer still writes after the restart" test ! -e "$tmp/written"

wait_for $((seconds + 30)) test -e "$tmp/written"
written=$(cat "$tmp/written")
head -n "$written" "$tmp/lines" > "$tmp/lines.written"
all_recorded() { [ "$(count)" -ge "$written" ]; }
# The log first; the database is counted once the board has logged as many answers.
wait_for 60 logged_at_least "$tmp/board.log" "$written" || true
wait_for 30 all_recorded || true
recorded=$(count)
echo "$written lines written, $recorded recorded while the writer holds the file ($before before the restart)"
check "every line recorded while the writer still holds the file" test "$recorded" = "$written"
# Read where it is: the last line was answered before the file was first taken over. (Once the
# writer has stopped writing, the board may take the file over at any tick: its existence now
# would say nothing.)
answered_in_place() {
    awk -v n="$written" '/handed over/ { exit } index($0, ": line " n " lab ") { found = 1 }
        END { exit !found }' "$tmp/board.log"
}
check "the results file is read where it is" answered_in_place
touch "$tmp/let-go"
wait "$writer"
wait_for 60 settled "$written" || true
recorded=$(count)
check "taken over once the writer lets go: $written lines, $recorded recorded" test "$recorded" = "$written"
check "no line lost" test "$(lost_lines "$tmp/lines.written")" = 0
check "the board said once that it reads the file where it is" \
    test "$(grep -c 'its whole lines are read where it is' "$tmp/board.log")" -le 2
check "no error ended a pass" sh -c "! grep -q 'pass ended on error' '$tmp/board.log'"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
