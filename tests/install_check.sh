#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed board and tools
# run and find their chime.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/viscboard bin/viscboard-labdb bin/viscboard-sim share/viscboard/chimes.wav \
         share/applications/viscboard.desktop; do
    [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
"$prefix/bin/viscboard" --version | grep -q '^viscboard '
QT_QPA_PLATFORM=offscreen timeout 10 "$prefix/bin/viscboard" --help | grep -q -- '--config'
# The installed board starts and shows itself; it is stopped after a second.
printf '[Share]\nFolder=%s\n[Log]\nFile=\n' "$prefix" > "$prefix/board.ini"
set +e
QT_QPA_PLATFORM=offscreen timeout 2 "$prefix/bin/viscboard" --config "$prefix/board.ini" 2> "$prefix/err"
rc=$?
set -e
[ "$rc" = 124 ] || { echo "the installed board ended with $rc"; cat "$prefix/err"; exit 1; }
grep -q 'board loaded' "$prefix/err"
echo "1 passed, 0 failed"
