#!/usr/bin/env bash
# Builds viscboard-VERSION-x64.msi, the Windows Installer package, with wixl (Debian's wixl
# package) from the same files as the zip (scripts/windows-package.sh --stage). Its properties
# are described at the top of packaging/viscboard.wxs.
# Usage: scripts/windows-msi.sh [OUT_DIR] [VERSION]   (after scripts/windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-$root/build-windows}")
version=${2:-$(sed -n 's/^project(viscboard VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
for tool in wixl wixl-heat msiinfo msibuild convert; do
    command -v "$tool" >/dev/null || { echo "windows-msi.sh: $tool is missing (Debian packages wixl, imagemagick)" >&2; exit 77; }
done
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
scripts/windows-package.sh --stage "$stage"
convert resources/viscboard.png -define icon:auto-resize=256,48,32,16 "$stage/viscboard.ico"
cp packaging/viscboard.wxs "$stage/"
mkdir -p "$out"
msi=$out/viscboard-$version-x64.msi
# wixl finds the files by paths relative to where it runs. One component per file, in the
# program's folder and its subfolders.
(
    cd "$stage"
    find viscboard -type f | sort |
        wixl-heat --prefix viscboard/ --directory-ref INSTALLDIR --component-group ProgramFiles \
            --var var.SourceDir --win64 > files.wxs
    # -a x64 sets the package's platform; wixl says Package/@Platform is unknown to it.
    wixl -a x64 -D Win64=yes -D Version="$version" -D SourceDir=viscboard -D Icon=viscboard.ico \
        -o "$msi" viscboard.wxs files.wxs 2>&1 | { grep -v "Platform" || true; } >&2
    # A package rebuilt at the same version replaces the installed one instead of installing
    # beside it (two entries in Apps & features): the upgrade's search includes its own version
    # (msidbUpgradeAttributesVersionMaxInclusive, 512), which WiX's AllowSameVersionUpgrades
    # sets and wixl does not know.
    msiinfo export "$msi" Upgrade |
        awk -F'\t' 'BEGIN { OFS = "\t" } { sub(/\r$/, "") }
             NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && $5 < 512 { $5 = $5 + 512 } { print $0 "\r" }' \
        > Upgrade.idt
    msibuild "$msi" -i Upgrade.idt
)
echo "$msi ($(du -k "$msi" | cut -f1) kB)"
