#!/usr/bin/env bash
# The Windows build: unpacks the Windows toolchain (Qt 6.4.2, SQLite and libsodium built for
# mingw-w64 from Debian's sources) into build-windows/toolchain, prepares a wine prefix, then
# cross-builds with the "windows" preset and, with "test", runs the Windows tests under wine.
# The toolchain archives are looked for in VISC_WINDOWS_TOOLCHAINS, else in a folder
# shared/toolchains beside this checkout or above it, or beside or above the repository it was
# cloned from (a clone of a local repository).
# Usage: scripts/windows.sh [build|test] [CTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
shift || true
root=$PWD

find_toolchains() {
    if [ -n "${VISC_WINDOWS_TOOLCHAINS:-}" ]; then echo "$VISC_WINDOWS_TOOLCHAINS"; return; fi
    local start d origin
    origin=$(git config --get remote.origin.url 2>/dev/null || true)
    for start in "$root" "${origin#file://}"; do
        [ -d "$start" ] || continue
        d=$(cd "$start" && pwd)
        while [ "$d" != / ]; do
            d=$(dirname "$d")
            if [ -f "$d/shared/toolchains/qt6.4.2-mingw64.tar.xz" ]; then
                echo "$d/shared/toolchains"
                return
            fi
        done
    done
    return 1
}
if ! archives=$(find_toolchains); then
    echo "windows.sh: no Windows toolchain (set VISC_WINDOWS_TOOLCHAINS to the folder of" \
         "qt6.4.2-mingw64.tar.xz and mingw64-deps.tar.xz)" >&2
    exit 77
fi

tc=$root/build-windows/toolchain
stamp=$tc/.unpacked
if [ ! -f "$stamp" ] || [ "$archives/qt6.4.2-mingw64.tar.xz" -nt "$stamp" ]; then
    rm -rf "$tc"
    mkdir -p "$tc"
    tar -C "$tc" -xJf "$archives/qt6.4.2-mingw64.tar.xz"
    tar -C "$tc" -xJf "$archives/mingw64-deps.tar.xz"
    touch "$stamp"
fi

# One wine prefix for the build, made once; a crash ends the program instead of starting the
# debugger.
export WINEPREFIX=$tc/wineprefix WINEDEBUG=-all
. scripts/wine-prefix.sh
[ -f "$WINEPREFIX/system.reg" ] || booted_prefix "$WINEPREFIX"
# Arial, which the board's position labels ask for, as its metric twin Liberation Sans.
if [ ! -f "$WINEPREFIX/.fonts" ]; then
    cp /usr/share/fonts/truetype/liberation/LiberationSans-*.ttf \
        "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v Arial /t REG_SZ /d 'Liberation Sans' /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.fonts"
fi

cmake --preset windows >/dev/null
cmake --build --preset windows
if [ "$what" = test ]; then
    scripts/windows-package.sh >/dev/null # the zip test runs what it holds
    scripts/windows-installer.sh >/dev/null # and the installer tests what they install
    rm -f build-windows/viscboard-*-x64.msi
    scripts/windows-msi.sh >/dev/null
    ctest --preset windows "$@"
fi
