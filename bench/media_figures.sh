#!/usr/bin/env bash
# The board's whole pass against the bare calls (PostgreSQL, bench_pg), with the share and the
# board's own files on three media: tmpfs, the local disk, and a disk whose flush costs 5 ms
# (ext4 on a loop device whose image lies on slow_flush_fs, a FUSE passthrough that sleeps
# 5 ms in every fsync: an fdatasync there takes two flushes, about 11 ms); each with the line's
# identity and without it. Prints one ratio line per cell (wall and CPU, the median of
# interleaved rounds). Needs root (FUSE, a loop device) and the build's bench_pg and
# slow_flush_fs.
# Usage: bench/media_figures.sh [BUILD_BIN] [LINES] [MODES]
#   MODES: any of plain, identity, floor, floor-identity (default "plain identity"); the floors are
#   the bare calls with the records the pass keeps, beside the bare calls.
# QUIET_ONLY=0 adds each cell's figure beside two busy threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin}
lines=${2:-500}
modes=${3:-plain identity}
# The medium's own program, where another build (an older board) is measured.
slow_fs=${SLOW_FLUSH_FS:-$bin/slow_flush_fs}
work=$(mktemp -d /var/tmp/viscbench.XXXXXX)
shm=$(mktemp -d /dev/shm/viscbench.XXXXXX)
mkdir -p "$work/disk" "$work/under" "$work/fuse" "$work/slow"
loop=
cleanup() {
    umount "$work/slow" 2>/dev/null || true
    [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
    fusermount3 -u "$work/fuse" 2>/dev/null || umount "$work/fuse" 2>/dev/null || true
    rm -rf "$work" "$shm"
}
trap cleanup EXIT
"$slow_fs" "$work/under" "$work/fuse" 5 -o allow_other
for _ in $(seq 1 50); do mountpoint -q "$work/fuse" && break; sleep 0.1; done
mountpoint -q "$work/fuse" || { echo "slow_flush_fs did not mount" >&2; exit 1; }
truncate -s 128M "$work/fuse/disk.img"
mkfs.ext4 -q -F "$work/fuse/disk.img"
loop=$(losetup -f --show "$work/fuse/disk.img")
mount "$loop" "$work/slow"
for medium in tmpfs disk slow; do
    case $medium in
    tmpfs) dir=$shm ;;
    disk) dir=$work/disk ;;
    slow) dir=$work/slow ;;
    esac
    for mode in $modes; do
        # plain, identity, floor (bare calls with the pass's records), floor-identity
        arg=${mode/-/ }
        [ "$mode" = plain ] && arg=
        # Quiet, then (unless QUIET_ONLY=1) beside two busy threads.
        quiet=
        [ "${QUIET_ONLY:-1}" = 1 ] && quiet=quiet
        TMPDIR=$dir "$root/bench/pg_pass.sh" "$bin" "$lines" $quiet $arg 2>/dev/null |
            grep 'ratio (median' | while read -r ratio; do
            printf '%-6s %-9s %s\n' "$medium" "$mode" "$ratio"
        done
    done
done
