#!/usr/bin/env bash
# viscboard.exe under wine in a real window on a virtual X display (openbox), driven by real
# X events: sign-in on the embedded lab database, an import, the lights by screenshot.
# Given the zip instead of the build, it unzips it into a fresh wine prefix and runs what the
# lab's IT person would: nothing from the build tree. Given the installer, it installs it
# silently into a fresh prefix and checks what it made, runs the installed board, then upgrades
# (a changed setting stays) and uninstalls it (the settings stay). Given the MSI, the same with
# msiexec: its public properties, an upgrade by a newer MSI, an older one refused.
# Usage: windows_x11.sh WINDOWS_BIN_DIR|viscboard-windows-x86_64.zip|viscboard-setup.exe|viscboard-V-x64.msi TOOLCHAIN_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
begin_test
cleanup_more() { wineserver -k 2>/dev/null; }
out=${3:-$(mktemp -d)}
mkdir -p "$out"
# A wine prefix of its own, made once the display is there: the prefix's desktop process
# lives on that display, and other programs in a shared prefix would lose it with the display.
# Copied from a prefix booted once (scripts/wine-prefix.sh).
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all
. "$here/../../scripts/wine-prefix.sh"
init_prefix() { booted_prefix "$WINEPREFIX"; }
shot=windows
setup=""
msi=""
if [[ $1 == *.msi ]]; then
    shot=windows-msi
    msi=$1
    bin="$WINEPREFIX/drive_c/Program Files/viscboard"
    run_exe() { wine "$@"; }
elif [[ $1 == *setup.exe ]]; then
    shot=windows-setup
    setup=$1
    bin="$WINEPREFIX/drive_c/Program Files/viscboard"
    run_exe() { wine "$@"; }
elif [[ $1 == *.zip ]]; then
    shot=windows-zip
    python3 -m zipfile -e "$1" "$tmp/app"
    bin=$tmp/app/viscboard
    run_exe() { wine "$@"; }
else
    bin=$(cd "$1" && pwd)
    tc=$(cd "$2" && pwd)
    run_exe() { "$here/../../scripts/wine-run.sh" "$tc" "$@"; }
fi
win() { printf 'Z:%s' "${1//\//\\}"; }
. "$here/../../scripts/xdisplay.sh"
start_virtual_display 800x760x24 openbox
init_prefix
# The board's source in the Application event log, which both installers register.
event_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\viscboard'
event_source() { wine reg query "$event_key" /v EventMessageFile 2>/dev/null | tr -d '\r' | grep -q 'EventLogMessages.dll'; }
no_event_source() { ! wine reg query "$event_key" >/dev/null 2>&1; }
if [ -n "$setup" ]; then
    wine "$setup" /S '/SHAREFOLDER=Z:\nowhere\viscs'
    wineserver -w
    check "installed into Program Files" test -x "$bin/viscboard.exe"
    check "/SHAREFOLDER= goes into the computer's settings, where the MSI puts them" sh -c \
        "wine reg query 'HKLM\Software\viscboard\Share' /v Folder 2>/dev/null | grep -qF 'Z:\\nowhere\\viscs'"
    check "and no computer's settings file is written" test ! -e "$WINEPREFIX/drive_c/ProgramData/viscboard/viscboard.ini"
    check "with the DBA's import-once.sql" test -f "$bin/import-once.sql"
    check "with its licences and the native style" test -f "$bin/LICENSE.txt" -a \
        -f "$bin/THIRD-PARTY-NOTICES.txt" -a -f "$bin/plugins/styles/qwindowsvistastyle.dll"
    check "a Start menu entry" \
        test -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/viscboard.lnk"
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\viscboard'
    check "an Apps & features entry with its uninstaller" sh -c \
        "wine reg query '$uninstall_key' 2>/dev/null | grep -q 'QuietUninstallString.*uninstall.exe'"
    check "the event log source viscboard is registered" event_source
fi

run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_keys='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
if [ -n "$msi" ]; then
    msiexec_rc() { wine msiexec "$@"; local rc=$?; wineserver -w; return $rc; }
    install_rc=0
    msiexec_rc /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$tmp/msi-install.log")" \
        AUTOSTART=1 "SHAREFOLDER=Z:\\nowhere\\viscs" "CONNECTSTRING=DSN=LAB;UID=u;PWD={msi-secret}" ||
        install_rc=$?
    check "msiexec /i /qn exits 0 ($install_rc)" [ "$install_rc" = 0 ]
    # Windows Installer keeps the properties the package names in MsiHiddenProperties out of its
    # log; wine's logs them all the same (msi-install.log has the password), so the package's
    # table is what is checked here.
    hidden() { msiinfo export "$msi" Property | tr -d '\r' |
        grep -qx "MsiHiddenProperties"$'\t'"CONNECTSTRING;SAVEDCONNECTSTRING"; }
    check "the MSI hides CONNECTSTRING from the installer's log (MsiHiddenProperties)" hidden
    check "CONNECTSTRING= is the computer's connection string" sh -c \
        "wine reg query 'HKLM\Software\viscboard\Database' /v ConnectString 2>/dev/null | grep -qF 'PWD={msi-secret}'"
    check "installed into Program Files" test -x "$bin/viscboard.exe"
    check "with the DBA's import-once.sql" test -f "$bin/import-once.sql"
    check "with its licences and the native style, without the JPEG plugin" test -f "$bin/LICENSE.txt" -a \
        -f "$bin/plugins/styles/qwindowsvistastyle.dll" -a ! -e "$bin/plugins/imageformats/qjpeg.dll"
    # The MSI is per machine (ALLUSERS=1); wine's installer puts its shortcuts in the user's
    # Start menu all the same.
    start_menu_entry() { find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/viscboard.lnk' | grep -q .; }
    check "a Start menu entry" start_menu_entry
    arp() { wine reg query "$uninstall_keys" /s 2>/dev/null | tr -d '\r'; }
    arp_has() { arp | grep -B10 -A20 'DisplayName.*viscboard' | grep -q "$1"; }
    check "an Apps & features entry with version and publisher" sh -c \
        "$(declare -f arp arp_has); uninstall_keys='$uninstall_keys'; arp_has 'DisplayVersion.*0\.' && arp_has 'Publisher.*viscboard developers'"
    # Wine's installer writes no DisplayIcon; Windows takes it from ARPPRODUCTICON.
    check "the MSI names its icon for Apps & features" sh -c \
        "msiinfo export '$msi' Property | grep -q '^ARPPRODUCTICON' && msiinfo export '$msi' Icon | grep -q viscboard.ico"
    run_value() { wine reg query "$run_key" /v viscboard >/dev/null 2>&1; }
    check "AUTOSTART=1 starts it with Windows for every user" run_value
    check "SHAREFOLDER= is the computer's share folder" sh -c \
        "wine reg query 'HKLM\Software\viscboard\Share' /v Folder 2>/dev/null | grep -qF 'Z:\\nowhere\\viscs'"
    check "the event log source viscboard is registered" event_source
fi

printf 'wine-pass\n' | run_exe "$bin/viscboard-labdb.exe" --db "$(win "$tmp/lab.db")" \
    seed-demo --samples 10 >/dev/null
mkdir -p "$tmp/share"
printf '[Database]\r\nConnectString=sqlite:%s\r\n[Share]\r\nFolder=%s\r\n[Log]\r\nFile=%s\r\n[History]\r\nFile=%s\r\n[Health]\r\nReportAfterSeconds=0\r\n' \
    "$(win "$tmp/lab.db")" "$(win "$tmp/share")" "$(win "$tmp/board.log")" \
    "$(win "$tmp/recent.tsv")" > "$tmp/board.ini"
# Wine's event log is a stub that traces each entry it is given: the board's call is seen there.
WINEDEBUG=+eventlog QT_QPA_PLATFORM=windows run_exe "$bin/viscboard.exe" \
    --config "$(win "$tmp/board.ini")" >/dev/null 2>"$tmp/wine-board.err" &
pids+=($!)
board() { xdotool search --onlyvisible --class viscboard.exe 2>/dev/null | while read -r w; do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -lt 300 ] && [ "$HEIGHT" -gt 600 ]; then echo "$w"; fi; done | head -1; }
check "the board shows under wine" wait_for 60 sh -c "[ -n \"\$($(declare -f board); board)\" ]"
w=$(board)
eval "$(xdotool getwindowgeometry --shell "$w")"
bx=$X by=$Y
green_at_start() { [ "$(pixel "$out/$shot-start.png" $((bx + 130)) $((by + 60)))" = "0,255,0" ]; }
check "the board starts teal with green lights" shot_until 20 "$shot-start" green_at_start

# Sign in: the user label, the password, the log-in zone of the dialog. First a wrong password:
# its box comes up above the board (each window above the one it belongs to, as Windows keeps
# them), and Ctrl+C copies its text.
dialog() { xdotool search --onlyvisible --class viscboard.exe 2>/dev/null | while read -r d; do
    eval "$(xdotool getwindowgeometry --shell "$d")"
    if [ "$WIDTH" = 530 ]; then echo "$d"; fi; done | head -1; }
box() { xdotool search --onlyvisible --class viscboard.exe 2>/dev/null | while read -r d; do
    eval "$(xdotool getwindowgeometry --shell "$d")"
    if [ "$WIDTH" != 530 ] && [ "$HEIGHT" -lt 300 ]; then echo "$d"; fi; done | head -1; }
sign_in() { # PASSWORD
    xdotool mousemove $((bx + 55)) $((by + 19)) click 1
    check "the sign-in dialog opens" wait_for 20 sh -c "[ -n \"\$($(declare -f dialog); dialog)\" ]"
    d=$(dialog)
    eval "$(xdotool getwindowgeometry --shell "$d")"
    dx=$X dy=$Y
    # Typed once the dialog has the keyboard.
    wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus 2>/dev/null)\" = $d ]" ||
        xdotool windowactivate --sync "$d" 2>/dev/null || true
    xdotool type --delay 50 "$1"
    xdotool mousemove $((dx + 120)) $((dy + 175)) click 1
    check "the dialog closes on log-in" wait_for 20 sh -c "[ -z \"\$($(declare -f dialog); dialog)\" ]"
}
stacked_above() { # A B: window A is stacked above window B
    local order
    order=$(xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x')
    local a b
    a=$(echo "$order" | grep -nix "$(printf '0x%x' "$1")" | cut -d: -f1)
    b=$(echo "$order" | grep -nix "$(printf '0x%x' "$2")" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
# A box the sign-in dialog owns (Log in with no password) stays above the dialog and the
# top-most board, whole, while the board raises itself each second (looked at over three).
xdotool mousemove $((bx + 55)) $((by + 19)) click 1
check "the sign-in dialog opens" wait_for 20 sh -c "[ -n \"\$($(declare -f dialog); dialog)\" ]"
d=$(dialog)
eval "$(xdotool getwindowgeometry --shell "$d")"
dx=$X dy=$Y
xdotool mousemove $((dx + 120)) $((dy + 175)) click 1
check "a box of the dialog's asks for the password" wait_for 20 sh -c "[ -n \"\$($(declare -f box); box)\" ]"
eb=$(box)
stays_above() { # the box above the board and the dialog, now and at each of the next ticks
    for _ in 1 2 3; do
        stacked_above "$eb" "$w" && stacked_above "$eb" "$d" || return 1
        sleep 1
    done
}
check "the dialog's box stays above the board and the dialog" stays_above
xdotool windowactivate --sync "$eb" 2>/dev/null || true
xdotool key Return
check "the dialog's box closes" wait_for 10 sh -c "[ -z \"\$($(declare -f box); box)\" ]"
xdotool mousemove $((dx + 445)) $((dy + 173)) click 1 # Cancel
check "and Cancel closes the dialog" wait_for 20 sh -c "[ -z \"\$($(declare -f dialog); dialog)\" ]"
sign_in wrong-pass
check "a box says the password was not recognised" wait_for 20 sh -c "[ -n \"\$($(declare -f box); box)\" ]"
mb=$(box)
check "the box is above the top-most board" wait_for 5 stacked_above "$mb" "$w"
xdotool windowactivate --sync "$mb" 2>/dev/null || true
xdotool key ctrl+c
check "Ctrl+C copies the box's text" \
    wait_for 10 sh -c "xclip -o -selection clipboard 2>/dev/null | grep -q 'not recognised'"
xdotool key Return
check "the box closes" wait_for 10 sh -c "[ -z \"\$($(declare -f box); box)\" ]"
sign_in wine-pass
xdotool mousemove $((bx + 115)) $((by + 19)) click 1
line() { printf '%8s   %1d %1d %7s%9s\r\n' "$@"; }
{
    line 12345 1 1 300.10 45.678
    line 12345 1 1 300.20 45.690
    line 12346 2 3 250.00 10.200
    line 12346 2 3 251.00 11.700
} > "$tmp/share/viscosities.txt"
check "the results file is imported" \
    wait_for 60 sh -c "[ ! -e '$tmp/share/viscosities.txt' ] && [ ! -e '$tmp/share/viscosities.tmp' ]"
red_shown() { [ "$(pixel "$out/$shot-board.png" $((bx + 130)) $((by + 380)))" = "255,0,0" ]; }
shot_until 20 "$shot-board" red_shown || true
check "light 1 - 1 is green" test "$(pixel "$out/$shot-board.png" $((bx + 130)) $((by + 60)))" = "0,255,0"
check "light 2 - 3 is red" test "$(pixel "$out/$shot-board.png" $((bx + 130)) $((by + 380)))" = "255,0,0"
dets=$(run_exe "$bin/viscboard-labdb.exe" --db "$(win "$tmp/lab.db")" list | tail -n +2 | wc -l)
check "four determinations ($dets)" test "$dets" = 4
# Log off: results go on under employee number -1, and the board says so (yellow); with
# Health/ReportAfterSeconds=0 the event log is told at once.
xdotool mousemove $((bx + 55)) $((by + 19)) click 1
wait_for 20 sh -c "[ -n \"\$($(declare -f dialog); dialog)\" ]"
d=$(dialog)
eval "$(xdotool getwindowgeometry --shell "$d")"
xdotool mousemove $((X + 289)) $((Y + 173)) click 1
reported() { grep -a 'ReportEventW' "$tmp/wine-board.err" | grep -aq 'Signed off' ||
    grep -a -A3 'ReportEventW' "$tmp/wine-board.err" | grep -aq 'Signed off'; }
check "signed off is reported to the event log (ReportEventW)" wait_for 20 reported

# The board closed, and a setting of the operator's changed, before an upgrade: $appdata.
change_a_setting() {
    kill "${pids[-1]}" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
    mkdir -p "$appdata/viscboard"
    printf '[Health]\r\nQuietMinutes=7\r\n' > "$appdata/viscboard/viscboard.ini"
}
if [ -n "$setup" ]; then
    # An upgrade in place keeps the operator's settings; removal keeps them too.
    change_a_setting
    # What earlier versions leave: the landed version's JPEG plugin (it kept no list of its
    # files), and a file that the last version listed and this one does not ship.
    check "the install lists its files" grep -q 'viscboard.exe' "$bin/installed-files.txt"
    mkdir -p "$bin/plugins/imageformats"
    touch "$bin/plugins/imageformats/qjpeg.dll" "$bin/dropped-since.dll"
    printf 'dropped-since.dll\r\n..\\outside.txt\r\n' >> "$bin/installed-files.txt"
    touch "$bin/../outside.txt"
    wine "$setup" /S
    wineserver -w
    check "the upgrade removes what the old version shipped and this one does not" \
        test ! -e "$bin/plugins/imageformats/qjpeg.dll" -a ! -e "$bin/dropped-since.dll"
    check "and nothing outside its folder" test -e "$bin/../outside.txt"
    check "the upgrade keeps a changed setting" grep -q "QuietMinutes=7" "$appdata/viscboard/viscboard.ini"
    check "the upgrade leaves the program in place" test -x "$bin/viscboard.exe"
    check "and keeps the computer's share folder it was given before" sh -c \
        "wine reg query 'HKLM\Software\viscboard\Share' /v Folder 2>/dev/null | grep -qF 'Z:\\nowhere\\viscs'"
    wine "C:\\Program Files\\viscboard\\uninstall.exe" /S
    wineserver -w
    check "the silent uninstall removes the program" wait_for 30 test ! -e "$bin"
    check "and its Start menu entry and keys" sh -c "! wine reg query '$uninstall_key' >/dev/null 2>&1 &&
        [ ! -e '$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/viscboard.lnk' ]"
    check "and keeps the settings" grep -q "QuietMinutes=7" "$appdata/viscboard/viscboard.ini"
    check "and its event log source" no_event_source
    check "and the computer's settings it was given" sh -c "! wine reg query 'HKLM\Software\viscboard' >/dev/null 2>&1"
fi
if [ -n "$msi" ]; then
    # A newer MSI upgrades in place, keeping the operator's settings and what the last install
    # was given; an older one refuses; a silent removal keeps the settings.
    change_a_setting
    version=$(sed -n 's/^project(viscboard VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
    IFS=. read -r major minor patch <<<"$version"
    "$here/../../scripts/windows-msi.sh" "$tmp/newer" "$major.$minor.$((patch + 1))" >/dev/null
    "$here/../../scripts/windows-msi.sh" "$tmp/older" 0.0.1 >/dev/null
    newer=$(ls "$tmp"/newer/*.msi) older=$(ls "$tmp"/older/*.msi)
    upgrade_rc=0
    msiexec_rc /i "$(winepath -w "$newer")" /qn || upgrade_rc=$?
    check "the newer MSI upgrades in place (exit $upgrade_rc)" test "$upgrade_rc" = 0 -a -x "$bin/viscboard.exe"
    check "one Apps & features entry, the newer version" sh -c \
        "[ \"\$(wine reg query '$uninstall_keys' /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*viscboard')\" = 1 ] &&
         wine reg query '$uninstall_keys' /s 2>/dev/null | tr -d '\r' | grep -q 'DisplayVersion.*$major.$minor.$((patch + 1))'"
    check "the upgrade keeps a changed setting" grep -q "QuietMinutes=7" "$appdata/viscboard/viscboard.ini"
    check "the upgrade keeps the start with Windows" run_value
    check "and the computer's share folder" sh -c \
        "wine reg query 'HKLM\Software\viscboard\Share' /v Folder 2>/dev/null | grep -qF 'Z:\\nowhere\\viscs'"
    # The same version rebuilt (another product code): it replaces the installed one.
    "$here/../../scripts/windows-msi.sh" "$tmp/again" "$major.$minor.$((patch + 1))" >/dev/null
    again=$(ls "$tmp"/again/*.msi)
    again_rc=0
    msiexec_rc /i "$(winepath -w "$again")" /qn || again_rc=$?
    check "the same version rebuilt replaces the installed one (exit $again_rc)" sh -c \
        "[ '$again_rc' = 0 ] && [ \"\$(wine reg query '$uninstall_keys' /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*viscboard')\" = 1 ]"
    older_rc=0
    msiexec_rc /i "$(winepath -w "$older")" /qn || older_rc=$?
    check "an older MSI is refused (exit $older_rc)" [ "$older_rc" != 0 ]
    check "and changes nothing" sh -c \
        "wine reg query '$uninstall_keys' /s 2>/dev/null | tr -d '\r' | grep -q 'DisplayVersion.*$major.$minor.$((patch + 1))'"
    msiexec_rc /x "$(winepath -w "$again")" /qn || true
    check "msiexec /x /qn removes the program" wait_for 30 test ! -e "$bin/viscboard.exe"
    no_run_value() { ! run_value; }
    check "and its start with Windows" no_run_value
    check "and its Start menu entry" sh -c "! ($(declare -f start_menu_entry); WINEPREFIX='$WINEPREFIX' start_menu_entry)"
    check "and its event log source" no_event_source
    check "and the computer's settings it was given" sh -c "! wine reg query 'HKLM\\Software\\viscboard\\Share' /v Folder >/dev/null 2>&1"
    check "and keeps the settings" grep -q "QuietMinutes=7" "$appdata/viscboard/viscboard.ini"
fi
echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
