#!/usr/bin/env bash
# Builds the Debian package (viscboard_VERSION-1_amd64.deb) with CPack from a release build of
# its own (build-deb: Debian's hardening flags, /usr prefix, no tests), then checks it with
# lintian. Needs dpkg-dev and lintian (scripts/setup.sh test installs both).
# Usage: scripts/deb.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
for tool in dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || { echo "deb.sh: $tool is missing (Debian packages dpkg-dev, lintian)" >&2; exit 77; }
done
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVISC_BUILD_TESTS=OFF -DVISC_DEB_LAYOUT=ON \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-deb
mkdir -p "$out"
(cd build-deb && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb=$(ls -t "$out"/viscboard_*.deb | head -1)
echo "$deb ($(du -k "$deb" | cut -f1) kB)"
# Errors fail the build; what else lintian says is shown.
lintian --fail-on error --info "$deb"
