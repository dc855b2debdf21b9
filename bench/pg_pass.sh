#!/usr/bin/env bash
# The board's whole pass over PostgreSQL beside bare calls, on a private server.
# Usage: bench/pg_pass.sh [BUILD_BIN] [LINES [quiet]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin}
exec "$root/tests/pg/with_server.sh" "$bin/bench_pg" "${2:-2000}" "${@:3}"
