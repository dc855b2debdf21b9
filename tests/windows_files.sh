#!/usr/bin/env bash
# What the Windows build ships, read off the files: the board is a desktop (GUI) program with no
# console window, the tools are console programs; the zip carries the licences and the native
# style.
# Usage: windows_files.sh BIN_DIR ZIP
set -euo pipefail
bin=$1 zip=$2
fails=0
check() { # name, then a command that must succeed
    local name=$1; shift
    if "$@"; then echo "PASS: $name"; else fails=$((fails + 1)); echo "FAIL: $name"; fi
}
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "Subsystem" {print $2; exit}'; }
check "viscboard.exe is a Windows GUI program" test "$(subsystem "$bin/viscboard.exe")" = 00000002
for tool in viscboard-labdb viscboard-sim; do
    check "$tool.exe is a console program" test "$(subsystem "$bin/$tool.exe")" = 00000003
done
listing=$(python3 -m zipfile -l "$zip")
for f in viscboard/LICENSE.txt viscboard/THIRD-PARTY-NOTICES.txt viscboard/licenses/LGPL-3.0.txt \
         viscboard/licenses/GPL-3.0.txt viscboard/plugins/styles/qwindowsvistastyle.dll \
         viscboard/import-once.sql; do
    check "the zip holds $f" grep -q "$f" <<<"$listing"
done
no_jpeg_plugin() { ! grep -q qjpeg <<<"$listing"; }
check "the zip holds no JPEG plugin (nothing loads one)" no_jpeg_plugin
sample=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("viscboard/viscboard.ini.sample").decode())' "$zip")
check "its sample settings name Windows's folders" grep -qF '%APPDATA%\viscboard\viscboard.ini' <<<"$sample"
check "and Windows's ODBC tool" grep -qF 'ODBC Data Sources (64-bit)' <<<"$sample"
no_linux_path() { ! grep -q '/mnt/\|~/' <<<"$sample"; }
check "and no Linux path" no_linux_path
[ "$fails" = 0 ]
