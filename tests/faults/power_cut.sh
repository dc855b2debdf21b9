#!/usr/bin/env bash
# A real disk cut by power. The analyser's share and the board's own folder (its history, its
# rejected lines, its waiting auto-QCs) are on an ext4 image on a loop device; the board imports
# a backlog from it, and at random instants the file system is shut down without its log flushed
# (EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH: what was not committed is gone, as after a
# power cut), the board killed with it, the disk unmounted, checked and mounted again, and a new
# board started. Then the lab database (on another disk, as the lab's server is) is counted
# against the lines written: none lost, none twice, no doubt told (the embedded lab database
# answers repeats), and every rerun the lab opened still waiting red in Recent results.
# Usage: power_cut.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
# Small: a backlog of 3,000 lines cut 3 times; full: 15,000 lines cut 20 times. A cut comes
# once a few hundred more results are recorded: always in the middle of the backlog.
lines=$(sized 3000 15000)
cuts=${POWER_CUTS:-$(sized 3 20)}
cannot() { # REASON: skipped, or a failure where every tool is required
    if [ "${VISC_REQUIRE_INTEGRATION:-0}" = 1 ]; then echo "FAIL: $1 (required here)"; exit 1; fi
    echo "SKIP: $1"
    exit 77
}
[ "$(id -u)" = 0 ] || cannot "a loop device and a mount need root"
begin_test
disk=$tmp/disk
loop=
cleanup_more() {
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    mountpoint -q "$disk" && { umount "$disk" 2>/dev/null || umount -l "$disk"; }
    [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
}
mkdir -p "$disk" "$tmp/gen"
truncate -s 64M "$tmp/disk.img"
mkfs.ext4 -q -F "$tmp/disk.img"
loop=$(losetup -f --show "$tmp/disk.img") || cannot "no loop device here"
mount "$loop" "$disk"

. "$root/scripts/xdisplay.sh"
start_virtual_display
password=cut-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
# The share and the history on the disk that is cut; the log beside the lab database.
printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s/share\n[Log]\nFile=%s/board.log\n[History]\nFile=%s/state/recent.tsv\n' \
    "$tmp" "$disk" "$tmp" "$disk" > "$tmp/board.ini"
. "$root/tests/faults/counting.sh"
start_board() {
    mkdir -p "$disk/share" "$disk/state"
    start_viscboard "$tmp/board.ini" XDG_STATE_HOME="$disk/state"
    "$root/scripts/x-signin.sh" "$board" "$password" >/dev/null
}
# The power cut: the file system stops where it is, its log not flushed.
shutdown_disk() {
    python3 - "$disk" <<'PY'
import fcntl, os, struct, sys
EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.ioctl(fd, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
os.close(fd)
PY
}

# The analyser's backlog, on the disk whole before the board starts (what the analyser wrote
# and the disk never kept is not the board's to lose).
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/gen" --burst "$lines" --junk-share 0 \
    --seed 23 >/dev/null
tr -d '\r' < "$tmp/gen/viscosities.txt" > "$tmp/lines"
mkdir -p "$disk/share"
cp "$tmp/gen/viscosities.txt" "$disk/share/viscosities.txt"
sync -f "$disk/share/viscosities.txt"
sync
start_board
log=$tmp/board.log
clean=0
for cut in $(seq 1 "$cuts"); do
    # Somewhere in its work: once it has recorded some more, then at a random moment.
    before=$(results_logged "$log")
    wait_for 60 logged_at_least "$log" $((before + 300)) || true
    sleep "0.$((RANDOM % 2))$((RANDOM % 10))"
    shutdown_disk
    kill -9 "$board"
    wait "$board" 2>/dev/null || true
    # Mounted once to replay the journal, as the next boot would; then checked.
    umount "$disk"
    mount "$loop" "$disk"
    umount "$disk"
    e2fsck -fn "$loop" >"$tmp/fsck.$cut" 2>&1 && clean=$((clean + 1))
    mount "$loop" "$disk"
    start_board
done
wait_for 300 settled "$lines" || true

recorded=$(determinations | wc -l)
lost=$(lost_lines "$tmp/lines")
doubled=$(( recorded - lines + lost ))
doubts=$(grep -c -e "may be recorded twice" -e "may have run twice" "$log" || true)
reruns=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM qc_checks WHERE passed = 0").fetchone()[0])' "$tmp/lab.db")
# Recent results: each rerun as a red entry nobody has acknowledged yet.
red=$(awk -F'\t' '$6 == "rerun" && $8 == "0"' "$disk/state/recent.tsv" | wc -l)
echo "power cuts: $cuts, $lines lines written, $recorded recorded, $lost lost, $doubled doubled," \
     "$doubts doubts told; $reruns reruns opened by the lab, $red waiting red in Recent results"
check "the file system was clean after every cut ($clean of $cuts)" test "$clean" = "$cuts"
check "no line lost ($lost)" test "$lost" = 0
check "no line recorded twice ($doubled)" test "$doubled" = 0
check "no doubt to tell: the lab answers repeats ($doubts)" test "$doubts" = 0
check "every rerun still waits red in Recent results ($red of $reruns)" test "$red" -ge "$reruns"
check "the share emptied" test ! -e "$disk/share/viscosities.txt" -a ! -e "$disk/share/viscosities.tmp"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
