#!/usr/bin/env bash
# The analyser's share is full: a 64 KB file system, and a writer that waits for space when a
# line does not fit. The board can no longer write its progress
# beside the work file: it keeps it on this computer and goes on importing, which frees the
# share, so the writer gets on. Then a writer that writes what fits of a line and the rest
# later, so that a line is cut across two results files. Every line recorded, none twice.
# Usage: full_share.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
# Small: 2,500 lines (82 KB) still fill the 64 KB share; full: 5,000.
lines=${FULL_SHARE_LINES:-$(sized 2500 5000)}
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: mounting a small file system needs root"
    exit 77
fi
begin_test
cleanup_more() {
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    umount "$tmp/share" 2>/dev/null || umount -l "$tmp/share" 2>/dev/null
}
mkdir -p "$tmp/share" "$tmp/gen" "$tmp/home"
if ! mount -t tmpfs -o size=64k tmpfs "$tmp/share"; then
    echo "SKIP: no tmpfs can be mounted here"
    exit 77
fi
. "$root/scripts/xdisplay.sh"
start_virtual_display
password=full-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
. "$root/tests/faults/board.sh"
board_ini "$tmp/share"
start_board HOME="$tmp/home" XDG_STATE_HOME="$tmp/home/state"
. "$root/tests/faults/counting.sh"

"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/gen" --burst "$lines" --junk-share 0 \
    --seed 17 >/dev/null
tr -d '\r' < "$tmp/gen/viscosities.txt" > "$tmp/lines"
# The analyser: open, append, close for every line. Like a write on Windows, a line goes in
# whole or not at all: its room is reserved first, and when the disk is full it waits.
python3 - "$tmp/gen/viscosities.txt" "$tmp/share/viscosities.txt" "$tmp" <<'PY' &
import ctypes, errno, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_long, ctypes.c_long]
KEEP_SIZE = 1
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
waits = 0
for line in lines:
    while True:
        fd = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        try:
            end = os.fstat(fd).st_size
            if libc.fallocate(fd, KEEP_SIZE, end, len(line)) == 0:
                assert os.write(fd, line) == len(line)
                break
            if ctypes.get_errno() != errno.ENOSPC:
                raise OSError(ctypes.get_errno(), "fallocate")
        finally:
            os.close(fd)
        waits += 1
        time.sleep(0.05)
open(sys.argv[3] + "/written", "w").write(str(waits))
PY
writer=$!
pids+=($writer)
wait_for 300 test -e "$tmp/written" || true
check "the writer got every line onto the full share" test -e "$tmp/written"
echo "the writer waited for space $(cat "$tmp/written" 2>/dev/null || echo '?') times"
wait_for 120 settled "$lines" || true
recorded=$(determinations | wc -l)
check "$lines lines written, $recorded recorded" test "$recorded" = "$lines"
check "no line lost" test "$(lost_lines "$tmp/lines")" = 0
check "the board said the progress is kept on this computer" \
    grep -q "progress is kept in" "$tmp/board.log"

# A writer that writes what fits of a line, waits for room and writes the rest: the board may
# take the file over in between, and the rest then begins the next results file. Every 200th
# line it waits, after the first part, until the board has taken the file over.
split_lines=${FULL_SHARE_SPLIT_LINES:-$(sized 600 2000)}
mkdir -p "$tmp/gen2"
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/gen2" --burst "$split_lines" --junk-share 0 \
    --seed 23 >/dev/null
tr -d '\r' < "$tmp/gen2/viscosities.txt" > "$tmp/lines2"
python3 - "$tmp/gen2/viscosities.txt" "$tmp/share/viscosities.txt" "$tmp" <<'PY' &
import errno, os, sys, time
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
splits = 0
def append(part):  # what fits of it; the rest is returned
    fd = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    try:
        return part[os.write(fd, part):]
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise
        return part
    finally:
        os.close(fd)
for i, line in enumerate(lines):
    if i % 200 == 199:
        line = append(line[:20]) + line[20:]
        while os.path.exists(sys.argv[2]):  # taken over by the board
            time.sleep(0.05)
        splits += 1
    while line:
        rest = append(line)
        if rest and len(rest) < len(line):
            splits += 1
        line = rest
        if line:
            time.sleep(0.05)
open(sys.argv[3] + "/written2", "w").write(str(splits))
PY
pids+=($!)
wait_for 300 test -e "$tmp/written2" || true
check "the splitting writer got every line onto the full share" test -e "$tmp/written2"
echo "the writer split $(cat "$tmp/written2" 2>/dev/null || echo '?') lines"
wait_for 120 settled $((lines + split_lines)) || true
joined=$(grep -c "completes the line cut short" "$tmp/board.log" || true)
check "lines cut across two results files were joined ($joined)" test "$joined" -ge $((split_lines / 200))
recorded=$(( $(determinations | wc -l) - lines ))
check "$split_lines lines written in parts, $recorded recorded" test "$recorded" = "$split_lines"
check "no line lost" test "$(lost_lines "$tmp/lines" "$tmp/lines2")" = 0
check "no error ended a pass" sh -c "! grep -q 'pass ended on error' '$tmp/board.log'"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
