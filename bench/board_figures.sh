#!/usr/bin/env bash
# The board's own figures on a virtual X display: start-up time to the first paint, CPU and
# resident memory beside a minimal Qt Widgets window (medians of interleaved starts, quiet and
# loaded), CPU use over 60 s while it ticks with
# the import box ticked and no results file, and the latency from a results file appearing to
# its light changing. Usage: bench/board_figures.sh [BIN_DIR or viscboard] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin}
[ -f "$bin" ] && bin=$(dirname "$bin")   # the board's binary named instead of its folder
secs=${2:-60}
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
trap "exit 130" INT TERM   # so that the EXIT trap cleans up on a signal too
. "$root/scripts/xdisplay.sh"
start_virtual_display

printf 'bench-pass\n' | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 10 >/dev/null
mkdir -p "$tmp/share"
# A history as a board that has run a while holds it: its last 1,000 results.
for i in $(seq 1 1000); do
    printf '%d\t2026-12-01T08:00:00Z\t%d - %d\t%08d\t45.6\tok\tDEMO OPERATOR\t0\t\n' \
        "$i" $((i % 3 + 1)) $((i % 4 + 1)) $((12000 + i % 40))
done > "$tmp/recent.tsv"
printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s/share\n[Log]\nFile=%s/board.log\n[History]\nFile=%s/recent.tsv\n' \
    "$tmp" "$tmp" "$tmp" "$tmp" > "$tmp/board.ini"

# Start-up beside a minimal Qt Widgets window: starts interleaved (board, window, board, ...),
# the median of each, quiet and under a load of two busy threads. Wall time from the start to
# the first paint, the CPU time the process used, its resident memory after the first paint.
# The board does its share and database checks, its icon and its tray after its first paint:
# its CPU time and its memory, taken 500 ms later, count them.
startup() { # LABEL ROUNDS
    python3 - "$1" "$2" "$bin/viscboard_probe" "$tmp/board.ini" "$bin/minimal_window" <<'PY'
import os, re, resource, statistics, subprocess, sys, time
label, rounds, probe, ini, minimal = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]
runs = {"board": [], "window": []}
def once(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.time_ns()
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    paint = int(re.search(r"first-paint-ns (\d+)", out).group(1))
    rss = int(re.search(r"VmRSS:\s+(\d+)", out).group(1))
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
    return (paint - t0) / 1e6, rss, cpu
for _ in range(rounds):
    runs["board"].append(once([probe, "--config", ini]))
    runs["window"].append(once([minimal]))
med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in runs.items()}
b, w = med["board"], med["window"]
print(f"{label}: start to first paint: board {b[0]:.0f} ms, minimal Qt window {w[0]:.0f} ms "
      f"({b[0] / w[0]:.2f} x; goal: at most 1.2); CPU {b[2]:.0f} ms beside {w[2]:.0f} ms "
      f"({b[2] / w[2]:.2f} x)")
print(f"{label}: resident memory: board {b[1]} kB, minimal Qt window {w[1]} kB "
      f"({b[1] / w[1]:.2f} x; goal: at most 1.1)")
PY
}
rounds=${START_ROUNDS:-11}
startup quiet "$rounds"
busy=()
for _ in 1 2; do python3 -c 'while True: pass' & busy+=($!); pids+=($!); done
startup "two busy threads" "$rounds"
kill "${busy[@]}" 2>/dev/null || true

"$bin/viscboard" --config "$tmp/board.ini" 2>/dev/null & board=$!
pids+=($board)
sleep 1.5
"$root/scripts/x-signin.sh" "$board" bench-pass
sleep 2
hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$board/stat"; }
c0=$(cpu)
sleep "$secs"
c1=$(cpu)
echo "CPU while ticking with the import box ticked and no results file: $(awk -v c=$((c1 - c0)) -v h="$hz" -v s="$secs" 'BEGIN { printf "%.3f", 100 * c / (h * s) }') % of one core over $secs s (goal: under 0.2)"

win=$(xdotool search --onlyvisible --pid "$board" | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
lat=()
for round in 1 2 3 4; do
    lab=$((12344 + round * 2))
    tube=$round
    # A rerun pair at 3 - tube: its light turns red.
    case $tube in 1) top=7200 ;; 2) top=7920 ;; 3) top=8760 ;; 4) top=9480 ;; esac
    px=$((X + 3 + 130)) py=$((Y + 3 + top / 15 + 10))
    t0=$(date +%s%N)
    printf '%8s   3 %1d  300.00   40.000\r\n%8s   3 %1d  300.00   44.000\r\n' "$lab" "$tube" "$lab" "$tube" \
        > "$tmp/share/viscosities.txt"
    while [ "$(import -window root -crop 1x1+$px+$py -format '%[fx:int(255*r)],%[fx:int(255*g)]' info:)" != "255,0" ]; do
        sleep 0.02
        [ $(( ($(date +%s%N) - t0) / 1000000 )) -gt 10000 ] && break
    done
    lat+=($(( ($(date +%s%N) - t0) / 1000000 )))
    sleep 1.3
done
echo "latency from a results file to its light: ${lat[*]} ms (goal: within two ticks, 2000 ms)"
