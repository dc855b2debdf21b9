#!/usr/bin/env bash
# Runs a cross-built Windows program under wine, with the Qt, SQLite and libsodium DLLs of the
# Windows toolchain. Wine hands no QT_* variable to the program, so each goes as WINEQT_*.
# Usage: wine-run.sh TOOLCHAIN_DIR PROGRAM.exe [ARGS...]
set -euo pipefail
tc=$1
shift
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPREFIX=${WINEPREFIX:-$tc/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPATH="$(winpath "$tc/prefix/bin");$(winpath "$tc/sqlite3/bin");$(winpath "$tc/libsodium/bin")"
export WINEQT_PLUGIN_PATH=$(winpath "$tc/prefix/plugins")
export WINEQT_QPA_PLATFORM=${QT_QPA_PLATFORM:-windows}
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
[ -n "${QT_LOGGING_RULES:-}" ] && export WINEQT_LOGGING_RULES=$QT_LOGGING_RULES
exec wine "$@"
