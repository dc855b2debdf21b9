#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed board and tools
# run and find their chime.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# Each component alone holds its own files and nothing of the other's.
for component in board tools; do
    cmake --install "$build" --prefix "$prefix/$component" --component "$component" >/dev/null
done
has() { [ -e "$prefix/$1" ] || { echo "missing: $1"; exit 1; }; }
lacks() { [ ! -e "$prefix/$1" ] || { echo "unexpected: $1"; exit 1; }; }
for f in bin/viscboard share/viscboard/chimes.wav share/applications/viscboard.desktop \
         share/icons/hicolor/256x256/apps/viscboard.png share/metainfo/io.github.viscboard.viscboard.metainfo.xml \
         share/man/man1/viscboard.1 share/doc/viscboard/viscboard.ini.sample \
         share/doc/viscboard/LICENSE share/doc/viscboard/THIRD-PARTY-NOTICES.txt \
         share/doc/viscboard/import-once.sql; do
    has "board/$f"
done
for f in bin/viscboard-labdb bin/viscboard-sim share/man/man1/viscboard-labdb.1 \
         share/man/man1/viscboard-sim.1; do
    has "tools/$f"
done
lacks board/bin/viscboard-labdb
lacks tools/bin/viscboard
# The whole install holds both.
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/viscboard bin/viscboard-labdb bin/viscboard-sim share/viscboard/chimes.wav \
         share/applications/viscboard.desktop; do
    has "$f"
done
# The tools need no window system: neither links Qt's GUI or Widgets libraries.
for tool in viscboard-labdb viscboard-sim; do
    if ldd "$prefix/bin/$tool" | grep -Eq 'libQt6(Gui|Widgets)'; then
        echo "$tool links Qt GUI libraries"
        exit 1
    fi
done
"$prefix/bin/viscboard" --version | grep -q '^viscboard '
# The desktop entry names the installed icon, and one main category.
grep -qx 'Icon=viscboard' "$prefix/share/applications/viscboard.desktop"
grep -qx 'Categories=Science;Chemistry;' "$prefix/share/applications/viscboard.desktop"
desktop-file-validate "$prefix/share/applications/viscboard.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.viscboard.viscboard.metainfo.xml" >/dev/null
man -l "$prefix/share/man/man1/viscboard.1" >/dev/null 2>&1 || { echo "viscboard.1 does not format"; exit 1; }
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
