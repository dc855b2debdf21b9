#!/usr/bin/env bash
# Installs, builds and runs the whole test suite (unit, widget, database, real-window and
# install tests) with warnings as errors, then the unit and widget tests once more under the
# address and undefined-behaviour sanitizers, the tests whose work runs on threads of its own
# under the thread sanitizer, then the Windows build (mingw-w64) and its unit and
# widget tests under wine. Every tool is installed here, so an integration test that finds one
# missing fails instead of being skipped. Each step says when it starts.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "== $(date +%T) $*"; }
step "packages and the Linux build (ci preset)"
scripts/setup.sh test
export VISC_REQUIRE_INTEGRATION=1
# Every core: ctest keeps the tests that load both alone (RESOURCE_LOCK) and starts the long
# ones first (COST).
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
step "Linux tests"
ctest --preset ci "$@"
step "sanitizer build (asan preset)"
cmake --preset asan >/dev/null
cmake --build --preset asan
step "sanitizer tests"
ctest --preset asan "$@"
step "thread sanitizer build and tests (tsan preset)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan "$@"
step "Windows build and tests under wine"
scripts/windows.sh test "$@"
step "done"
