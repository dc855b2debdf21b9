#!/usr/bin/env bash
# Runs an integration test only when what it needs is on the machine. Otherwise the test is
# reported as skipped (exit 77) with the reason, or, with VISC_REQUIRE_INTEGRATION=1 (CI, where
# the setup script has installed everything), it fails.
# Usage: require.sh [--command NAME] [--package DEB] [--odbc-driver NAME] ... -- COMMAND ARGS...
set -euo pipefail
missing=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case $1 in
    --command) command -v "$2" >/dev/null 2>&1 || missing+=("command $2") ;;
    --package) dpkg-query -W -f='${Status}' "$2" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("package $2") ;;
    --odbc-driver) odbcinst -q -d -n "$2" >/dev/null 2>&1 || missing+=("ODBC driver $2") ;;
    *) echo "require.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
shift
if [ ${#missing[@]} -gt 0 ]; then
    reason="missing: $(IFS=,; echo "${missing[*]}" | sed 's/,/, /g')"
    if [ "${VISC_REQUIRE_INTEGRATION:-0}" = 1 ]; then
        echo "FAIL: $reason (required here)"
        exit 1
    fi
    echo "SKIP: $reason"
    exit 77
fi
exec "$@"
