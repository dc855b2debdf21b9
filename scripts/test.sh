#!/usr/bin/env bash
# Installs, builds and runs the whole test suite (unit, widget, database, real-window and
# install tests) with warnings as errors, then the unit and widget tests once more under the
# address and undefined-behaviour sanitizers, then the Windows build (mingw-w64) and its unit and
# widget tests under wine. Every tool is installed here, so an integration test that finds one
# missing fails instead of being skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
export VISC_REQUIRE_INTEGRATION=1
ctest --preset ci "$@"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan "$@"
scripts/windows.sh test "$@"
