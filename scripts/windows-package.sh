#!/usr/bin/env bash
# Builds viscboard-windows-x86_64.zip from the Windows build: the three programs, the Qt and
# mingw runtime DLLs and plugins they need (the native style among them), SQLite and libsodium,
# the chime, a sample settings file, a short README for Windows, and the licences.
# The installer (scripts/windows-installer.sh) is made of the same files: --stage DIR only puts
# them into DIR/viscboard.
# Usage: scripts/windows-package.sh [OUT_DIR | --stage DIR]   (after scripts/windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build-windows/bin
tc=$root/build-windows/toolchain
[ -x "$bin/viscboard.exe" ] || { echo "build first: scripts/windows.sh" >&2; exit 2; }
if [ "${1:-}" = --stage ]; then
    stage=$2
    out=""
else
    out=${1:-$root/build-windows}
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
fi
dir=$stage/viscboard
mkdir -p "$dir/plugins/platforms" "$dir/plugins/imageformats" "$dir/plugins/styles" "$dir/licenses"
cp "$bin"/viscboard.exe "$bin"/viscboard-labdb.exe "$bin"/viscboard-sim.exe "$dir/"
for dll in Qt6Core Qt6Gui Qt6Widgets libstdc++-6 libgcc_s_seh-1 libwinpthread-1; do
    cp "$tc/prefix/bin/$dll.dll" "$dir/"
done
cp "$tc/sqlite3/bin/sqlite3.dll" "$tc/libsodium/bin/libsodium-23.dll" "$dir/"
cp "$tc/prefix/plugins/platforms/qwindows.dll" "$dir/plugins/platforms/"
cp "$tc/prefix/plugins/imageformats/qgif.dll" \
    "$dir/plugins/imageformats/"
# The native look for dialogs and message boxes; the board paints its own.
cp "$tc/prefix/plugins/styles/qwindowsvistastyle.dll" "$dir/plugins/styles/"
# The project's licence, and the notices and licences of what ships beside it.
sed 's/$/\r/' LICENSE > "$dir/LICENSE.txt"
sed 's/$/\r/' packaging/THIRD-PARTY-NOTICES.txt > "$dir/THIRD-PARTY-NOTICES.txt"
for l in packaging/licenses/*.txt; do sed 's/$/\r/' "$l" > "$dir/licenses/$(basename "$l")"; done
printf '[Paths]\r\nPlugins = plugins\r\n' > "$dir/qt.conf"
cp resources/chimes.wav "$dir/"
sed -f packaging/windows-sample.sed docs/viscboard.ini.sample | sed 's/$/\r/' > "$dir/viscboard.ini.sample"
sed 's/$/\r/' packaging/README-windows.txt > "$dir/README.txt"
# For the lab's DBA: the imports that record a line once (--check and the README name it).
sed 's/$/\r/' docs/import-once.sql > "$dir/import-once.sql"
[ -n "$out" ] || exit 0
rm -f "$out/viscboard-windows-x86_64.zip"
(cd "$stage" && python3 -m zipfile -c "$out/viscboard-windows-x86_64.zip" viscboard)
echo "$out/viscboard-windows-x86_64.zip ($(du -k "$out/viscboard-windows-x86_64.zip" | cut -f1) kB)"
