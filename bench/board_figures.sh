#!/usr/bin/env bash
# The board's own figures on a virtual X display: start-up time to the first paint and
# resident memory beside a minimal Qt Widgets window, CPU use over 60 s while it ticks with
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
printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s/share\n[Log]\nFile=%s/board.log\n' \
    "$tmp" "$tmp" "$tmp" > "$tmp/board.ini"

startup() { # command... -> "ms rss_kb", best of 5 runs
    local best=999999 rss=0
    for _ in 1 2 3 4 5; do
        local t0 out t ms
        t0=$(date +%s%N)
        out=$("$@" 2>/dev/null)
        t=$(echo "$out" | awk '/first-paint-ns/ {print $2}')
        ms=$(( (t - t0) / 1000000 ))
        [ "$ms" -lt "$best" ] && best=$ms && rss=$(echo "$out" | awk '/VmRSS/ {print $2}')
    done
    echo "$best $rss"
}
read -r bms brss < <(startup "$bin/viscboard_probe" --config "$tmp/board.ini")
read -r mms mrss < <(startup "$bin/minimal_window")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "start to first paint: board $bms ms, minimal Qt window $mms ms ($(ratio "$bms" "$mms") x; goal: at most 1.5)"
echo "resident memory:      board $brss kB, minimal Qt window $mrss kB ($(ratio "$brss" "$mrss") x; goal: at most 1.3)"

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
