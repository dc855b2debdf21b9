#!/usr/bin/env bash
# The real board over a backlog, measured from outside: N result lines (default 2,000) put on
# the share at once, the board on a virtual X display (its window painted, log and history on,
# the embedded lab database), its process's CPU and wall time from the moment the file is there
# to the pass's last line in its log. The reference: bench_import's direct calls on the same
# lines and a copy of the same lab database, in its own process. Rounds interleaved (board,
# direct, board, ...), medians, quiet and beside two busy threads.
# Usage: bench/board_backlog.sh [BIN_DIR] [LINES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin}
lines=${2:-2000}
rounds=${3:-5}
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
trap "exit 130" INT TERM
. "$root/scripts/xdisplay.sh"
start_virtual_display

printf 'bench-pass\n' | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 200 >/dev/null
mkdir -p "$tmp/share" "$tmp/state"
printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s/share\n[Log]\nFile=%s/board.log\n[History]\nFile=%s/recent.tsv\n' \
    "$tmp" "$tmp" "$tmp" "$tmp" > "$tmp/board.ini"
# Its own state folder: no other board's lock or status.
XDG_STATE_HOME="$tmp/state" "$bin/viscboard" --config "$tmp/board.ini" 2>/dev/null & board=$!
pids+=($board)
"$root/scripts/x-signin.sh" "$board" bench-pass
hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$board/stat"; }
passes() { grep -c "backlog: read to line" "$tmp/board.log" 2>/dev/null || true; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

# The lab database as the board left it, for the direct calls on the same lines.
sqlite3_copy() {
    cp "$tmp/lab.db" "$tmp/direct.db"
    for ext in -wal -shm; do [ -e "$tmp/lab.db$ext" ] && cp "$tmp/lab.db$ext" "$tmp/direct.db$ext"; done
    return 0
}

# The last pass's own wall time per result, by the log's clock: from its take-over to its end.
pass_wall() {
    python3 - "$tmp/board.log" "$lines" <<'PY'
import datetime, sys
rows = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
end = max(i for i, r in enumerate(rows) if "backlog: read to line" in r)
start = max(i for i, r in enumerate(rows[:end]) if "handed over" in r)
at = lambda r: datetime.datetime.fromisoformat(r.split()[0])
print("%.2f" % ((at(rows[end]) - at(rows[start])).total_seconds() * 1e6 / int(sys.argv[2])))
PY
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

measure() { # LABEL
    local bc=() bw=() pw=() dc=() dw=() seed
    for r in $(seq 1 "$rounds"); do
        seed=$((RANDOM + r))
        mkdir -p "$tmp/burst"
        "$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/burst" --burst "$lines" \
            --junk-share 0 --seed "$seed" >/dev/null
        cp "$tmp/burst/viscosities.txt" "$tmp/lines.txt"
        sqlite3_copy
        # The board first, then the same lines directly on the lab as it was before them.
        local before c0 t0 c1 t1
        before=$(passes)
        c0=$(cpu) t0=$(now_us)
        mv "$tmp/burst/viscosities.txt" "$tmp/share/viscosities.txt"
        until [ "$(passes)" -gt "$before" ]; do sleep 0.05; done
        c1=$(cpu) t1=$(now_us)
        read -r c w < <(awk -v c=$((c1 - c0)) -v hz="$hz" -v w=$((t1 - t0)) -v n="$lines" \
            'BEGIN { printf "%.2f %.2f\n", c * 1e6 / hz / n, w / n }')
        bc+=("$c") bw+=("$w") pw+=("$(pass_wall)")
        # Until the work file is gone: the board is idle again.
        until [ ! -e "$tmp/share/viscosities.tmp" ]; do sleep 0.05; done
        read -r c w _ < <("$bin/bench_import" direct "$tmp/lines.txt" "$tmp/direct.db")
        dc+=("$c") dw+=("$w")
    done
    local mbc mbw mpw mdc mdw
    mbc=$(printf '%s\n' "${bc[@]}" | median) mbw=$(printf '%s\n' "${bw[@]}" | median)
    mpw=$(printf '%s\n' "${pw[@]}" | median)
    mdc=$(printf '%s\n' "${dc[@]}" | median) mdw=$(printf '%s\n' "${dw[@]}" | median)
    echo "$1: the real board over a backlog of $lines lines, beside the same calls made directly"
    printf '  the board (its process)            wall %9.2f us  cpu %9.2f us\n' "$mbw" "$mbc"
    printf '  of it, the pass (take-over to end) wall %9.2f us\n' "$mpw"
    printf '  the same calls made directly       wall %9.2f us  cpu %9.2f us\n' "$mdw" "$mdc"
    awk -v bw="$mbw" -v bc="$mbc" -v dw="$mdw" -v dc="$mdc" -v r="$rounds" \
        'BEGIN { printf "  ratio (medians of %d interleaved rounds): wall %.2f x, cpu %.2f x\n", r, bw / dw, bc / dc }'
    awk -v pw="$mpw" -v dw="$mdw" \
        'BEGIN { printf "  the pass alone: wall %.2f x (the rest is the take-over'"'"'s wait for the file to settle, and the log'"'"'s)\n", pw / dw }'
}

measure quiet
busy=()
for _ in 1 2; do python3 -c 'while True: pass' & busy+=($!); pids+=($!); done
measure "two busy threads beside it"
kill "${busy[@]}" 2>/dev/null || true
