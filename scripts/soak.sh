#!/usr/bin/env bash
# Every real-binary test, N times in a row (10 by default), beside a load of two busy threads
# (two spinning shells), as a lab's busy computer would run them: the Linux ones from the ci
# build, then the ones under wine from the Windows build where it exists. A test that fails
# once is reported, and the run goes on with the others. Run scripts/test.sh (and
# scripts/windows.sh) first.
# Usage: scripts/soak.sh [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-10}
(while :; do :; done) & load1=$!
(while :; do :; done) & load2=$!
trap 'kill $load1 $load2 2>/dev/null || true' EXIT
rc=0
cd "$root/build-ci"
ctest -L window -LE windows --repeat "until-fail:$n" -j "$(nproc)" --output-on-failure || rc=1
if [ -d "$root/build-windows" ]; then
    cd "$root/build-windows"
    ctest -L windows -R "windows_(x11|zip|installer|msi)" --repeat "until-fail:$n" --output-on-failure ||
        rc=1
fi
exit "$rc"
