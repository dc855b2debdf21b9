#!/usr/bin/env bash
# The demo: a lab database with operators and samples, a share folder fed by the analyser
# simulator, and the board pointed at both. Needs a build (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/build/bin
demo=${VISCBOARD_DEMO_DIR:-$root/demo}
password=${VISCBOARD_DEMO_PASSWORD:-demo1234}
mkdir -p "$demo/share"

if [ -x "$bin/viscboard-labdb" ] && [ ! -f "$demo/lab.db" ]; then
    printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$demo/lab.db" seed-demo --samples 40
fi
cat > "$demo/viscboard.ini" <<INI
[Database]
ConnectString=sqlite:$demo/lab.db
LoginTimeoutSeconds=5
[Share]
Folder=$demo/share
[Log]
File=$demo/viscboard.log
[History]
File=$demo/recent-results.tsv
INI

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
trap "exit 130" INT TERM   # so that the EXIT trap cleans up on a signal too

headless=0
if [ -z "${DISPLAY:-}" ]; then
    headless=1
    . "$root/scripts/xdisplay.sh"
    start_virtual_display
fi

if [ -x "$bin/viscboard-sim" ]; then
    "$bin/viscboard-sim" --db "$demo/lab.db" --share "$demo/share" >"$demo/sim.log" 2>&1 &
    pids+=($!)
fi

# Everything the demo board writes stays in the demo's folder: its own state folder too (where
# the import keeps its progress when the share refuses it, and the lines it set aside).
XDG_STATE_HOME="$demo/state" "$bin/viscboard" --config "$demo/viscboard.ini" & board=$!
pids+=($board)

echo "The board is running on the embedded lab database in $demo."
echo "Sign in: click the grey user label, type the password '$password', click 'Log in';"
echo "then tick the check box beside it to start the import."
if [ "$headless" = 1 ]; then
    echo "No display: the board runs on the virtual display $DISPLAY."
    sleep 2
    "$root/scripts/x-signin.sh" "$board" "$password" || true
    echo "Screenshots of the board: $demo/board.png (every 5 seconds; Ctrl-C stops)."
    while kill -0 "$board" 2>/dev/null; do
        import -window root -crop 300x720+0+0 "$demo/board.png.tmp.png" 2>/dev/null &&
            mv "$demo/board.png.tmp.png" "$demo/board.png"
        sleep 5
    done
else
    wait "$board"
fi
