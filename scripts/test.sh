#!/usr/bin/env bash
# Installs, builds and runs the whole test suite (unit, widget, database and real-window tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
ctest --preset default "$@"
