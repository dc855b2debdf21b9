#!/usr/bin/env bash
# Builds viscboard-setup.exe, the Windows installer, with NSIS from the same files as the zip
# (scripts/windows-package.sh --stage). Its options are at the top of packaging/viscboard.nsi.
# Usage: scripts/windows-installer.sh [OUT_DIR]   (after scripts/windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build-windows}
command -v makensis >/dev/null || { echo "windows-installer.sh: makensis is missing (Debian package nsis)" >&2; exit 77; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
scripts/windows-package.sh --stage "$stage"
version=$(sed -n 's/^project(viscboard VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The licence page: the project's licence, then the notices of what ships with it.
{ cat LICENSE; printf '\n\n'; cat packaging/THIRD-PARTY-NOTICES.txt; } | sed 's/$/\r/' \
    > "$stage/LICENSE-AND-NOTICES.txt"
# What this version puts into the program's folder, kept there for the next version's upgrade
# to remove (the list names itself too).
(
    cd "$stage/viscboard"
    { find . -type f; echo ./installed-files.txt; } | sort -u | sed 's|^\./||; s|/|\\|g; s|$|\r|'
) > "$stage/installed-files.txt"
mv "$stage/installed-files.txt" "$stage/viscboard/installed-files.txt"
# Files that versions before that list shipped and this one does not.
sed 's/\r$//; /^#/d; /^$/d; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|' packaging/obsolete-files.txt \
    > "$stage/obsolete.nsh"
# What the installer puts into the program's folder, and so what an upgrade replaces and the
# uninstaller deletes: files first, then their folders, deepest first.
(
    cd "$stage/viscboard"
    find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
) > "$stage/files.nsh"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/viscboard-setup.exe" \
    packaging/viscboard.nsi
echo "$out/viscboard-setup.exe ($(du -k "$out/viscboard-setup.exe" | cut -f1) kB)"
