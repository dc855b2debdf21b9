#!/usr/bin/env bash
# Installs, builds and runs the board on the embedded lab database with a demo share. On a
# machine without a display it runs on a virtual X display and keeps a screenshot up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
exec scripts/demo.sh "$@"
