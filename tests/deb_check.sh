#!/usr/bin/env bash
# The Debian package: built by scripts/deb.sh (lintian reports no error), unpacked into a
# throw-away root, where the installed programs run and the files are where Debian's policy
# puts them.
# Usage: deb_check.sh SOURCE_DIR
set -uo pipefail
src=$1
. "$src/tests/x11/common.sh"
begin_test
"$src/scripts/deb.sh" "$tmp/out" > "$tmp/deb.log" 2>&1
rc=$?
[ "$rc" = 77 ] && { cat "$tmp/deb.log"; exit 77; }
check "built, and lintian reports no error" [ "$rc" = 0 ]
grep '^[EW]:' "$tmp/deb.log" | sed 's/^/  lintian: /'
deb=$(ls "$tmp"/out/viscboard_*_amd64.deb 2>/dev/null | head -1)
check "one package" [ -n "$deb" ]
dpkg-deb -x "$deb" "$tmp/root"
deps=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $deps"
check "dependencies worked out from the binaries" grep -q "libqt6widgets6" <<<"$deps"
check "the embedded lab database's SQLite among them" grep -q "libsqlite3-0" <<<"$deps"
# Every library the binaries load by name at run time (not linked, so not found by shlibdeps)
# comes with a package the board depends on, or recommends where it is optional (the chime).
recommends=$(dpkg-deb -f "$deb" Recommends)
named=$(tr ',' '\n' <<<"$deps, $recommends" | awk '{ print $1 }')
covered() { # SONAME: one of the packages that hold it is named
    local pkg
    for pkg in $(dpkg -S "*/$1" 2>/dev/null | cut -d: -f1 | sort -u); do
        grep -qxF "$pkg" <<<"$named" && return 0
    done
    return 1
}
loaded=$(strings "$tmp/root/usr/bin/viscboard" "$tmp/root/usr/bin/viscboard-labdb" |
    grep -E '^lib[a-z0-9_+.-]+\.so\.[0-9]+$' | sort -u)
for soname in $loaded; do
    check "$soname, loaded at run time, is covered by the package's dependencies" covered "$soname"
done
check "libsodium among them (the embedded sign-in)" grep -q "libsodium23" <<<"$deps"
only_usr() { [ -z "$(cd "$tmp/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ]; }
check "nothing outside /usr" only_usr
for f in usr/bin/viscboard usr/bin/viscboard-labdb usr/bin/viscboard-sim \
         usr/share/applications/viscboard.desktop usr/share/icons/hicolor/256x256/apps/viscboard.png \
         usr/share/metainfo/io.github.viscboard.viscboard.metainfo.xml \
         usr/share/man/man1/viscboard.1.gz usr/share/doc/viscboard/copyright \
         usr/share/doc/viscboard/changelog.Debian.gz usr/share/doc/viscboard/viscboard.ini.sample \
         usr/share/doc/viscboard/import-once.sql \
         usr/share/viscboard/chimes.wav usr/share/viscboard/viscboard-autostart.desktop; do
    check "ships $f" [ -e "$tmp/root/$f" ]
done
version=$(sed -n 's/^project(viscboard VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "the installed viscboard --version" grep -qx "viscboard $version" <<<"$("$tmp/root/usr/bin/viscboard" --version)"
check "the installed viscboard-labdb --help" "$tmp/root/usr/bin/viscboard-labdb" --help
stripped() { ! file "$tmp/root/usr/bin/viscboard" | grep -q "not stripped"; }
check "the autostart entry is skipped once the program is gone (TryExec)" \
    grep -qx "TryExec=viscboard" "$tmp/root/usr/share/viscboard/viscboard-autostart.desktop"
check "binaries stripped" stripped
echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
