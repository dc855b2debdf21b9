#!/usr/bin/env bash
# Installs what the board needs on Debian 12 (only the missing packages), then configures and
# builds: the board and its tools (default preset) to run, everything with warnings as errors
# (ci preset) to test.
# Usage: scripts/setup.sh [run|test]
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-run}
build_pkgs=(cmake g++ ninja-build pkg-config qt6-base-dev libxcb1-dev unixodbc unixodbc-dev libsqlite3-dev
    libsodium-dev libcanberra-dev fonts-liberation)
# A virtual X display with a small window manager, for headless machines and window tests.
x_pkgs=(xvfb xauth xdotool imagemagick matchbox-window-manager openbox x11-utils xclip)
# Real ODBC drivers and a private PostgreSQL server for the database tests; clang for fuzzing;
# mingw-w64 and wine for the Windows build and its tests; Samba and smbnetfs for a real SMB share;
# e2fsprogs for an ext4 disk cut by power, libfuse3 for the benches' slow medium; ccache, so that
# the three builds of a test run rebuild only what changed.
test_pkgs=(ccache odbcinst libsqliteodbc odbc-postgresql tdsodbc postgresql-15 clang libclang-rt-14-dev python3
           appstream desktop-file-utils man-db samba smbnetfs e2fsprogs libfuse3-dev fuse3
           g++-mingw-w64-x86-64-posix wine wine64 xz-utils nsis dpkg-dev lintian wixl msitools)

pkgs=("${build_pkgs[@]}" "${x_pkgs[@]}")
[ "$what" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

preset=default
[ "$what" = test ] && preset=ci
cmake --preset "$preset" >/dev/null
if [ "$what" = test ]; then
    cmake --build --preset "$preset"
else
    # The demo needs the board and its two tools, not the tests and benchmarks.
    cmake --build --preset "$preset" --target viscboard viscboard-labdb viscboard-sim
fi
