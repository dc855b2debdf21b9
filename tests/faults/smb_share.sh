#!/usr/bin/env bash
# The whole board on a real SMB share, as a lab runs it: the analyser writes on its own disk,
# Samba serves that folder (on loopback), and the board reads it through the FUSE SMB client
# smbnetfs, which refuses opens for appending or truncating and hard links. Two writers, 600
# numbered lines each (2,000 with VISC_SOAK=1): one that opens, appends and closes for every line, one that holds the
# file open and writes in bursts with pauses. Every line is recorded, none twice. Then one
# result, the same line, in three results files in turn: three determinations. Last, the server
# stopped: the board's window still answers at once, and imports resume after.
# Usage: smb_share.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: smbd needs root to serve port 445, which smbnetfs expects"
    exit 77
fi
. "$root/tests/x11/common.sh"
begin_test
chmod 755 "$tmp"
mnt=$tmp/mnt
cleanup_more() {
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    # A descriptor the killed board held may keep the mount busy a moment: detach it lazily.
    fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null
    [ -n "${smbnetfs_pid:-}" ] && kill "$smbnetfs_pid" 2>/dev/null
    # Every smbd of this test, also one left stopped.
    pkill -CONT -f "smbd -s $tmp/smb.conf" 2>/dev/null
    pkill -f "smbd -s $tmp/smb.conf" 2>/dev/null
}

# Samba on loopback, serving the analyser's folder to guests.
mkdir -p "$tmp"/{share,run,lock,state,cache,private,home/.smb} "$mnt"
chmod 777 "$tmp/share"
cat > "$tmp/smb.conf" <<CONF
[global]
smb ports = 445
interfaces = lo
bind interfaces only = yes
disable netbios = yes
pid directory = $tmp/run
lock directory = $tmp/lock
state directory = $tmp/state
cache directory = $tmp/cache
private dir = $tmp/private
map to guest = Bad User
log file = $tmp/smbd.log
[viscs]
path = $tmp/share
guest ok = yes
read only = no
force user = root
CONF
# setsid: smbd must not share this script's process group, or stopping it ends the script.
setsid smbd -s "$tmp/smb.conf" -D
listening() { (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null; }
if ! wait_for 10 listening; then
    echo "SKIP: smbd cannot serve port 445 here (another SMB server, or no permission)"
    exit 77
fi
printf 'auth "guest" ""\nhost 127.0.0.1 WORKGROUP visible=true\n' > "$tmp/home/.smb/smbnetfs.conf"
chmod 600 "$tmp/home/.smb/smbnetfs.conf"
HOME=$tmp/home smbnetfs "$mnt" -o allow_other
smbnetfs_pid=$(pgrep -n -f "smbnetfs $mnt" || true)
share=$mnt/127.0.0.1/viscs
wait_for 10 test -d "$share"
n=$(sized 600 2000)

. "$root/scripts/xdisplay.sh"
start_virtual_display
password=smb-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
. "$root/tests/faults/board.sh"
board_ini "$share"
start_board

. "$root/tests/faults/counting.sh"

# The analyser's way: open, append one line, close.
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/share" --interval-ms 0 --junk-share 0 \
    --count "$n" --seed 5 > "$tmp/lines1"
wait_for 180 settled "$n" || true
recorded=$(determinations | wc -l)
check "open-append-close writer: $n lines, $recorded recorded" test "$recorded" = "$n"
check "open-append-close writer: no line lost" test "$(lost_lines "$tmp/lines1")" = 0

# A writer that holds the file open, writing in bursts with pauses.
mkdir -p "$tmp/gen"
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/gen" --burst "$n" --junk-share 0 --seed 9 >/dev/null
tr -d '\r' < "$tmp/gen/viscosities.txt" > "$tmp/lines2"
python3 - "$tmp/gen/viscosities.txt" "$tmp/share/viscosities.txt" <<'PY'
import sys, time
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
with open(sys.argv[2], "ab", buffering=0) as out:
    for i in range(0, len(lines), 200):
        out.write(b"".join(lines[i:i + 200]))
        time.sleep(1.5)
PY
wait_for 180 settled $((2 * n)) || true
recorded=$(( $(determinations | wc -l) - n ))
check "holding writer: $n lines, $recorded recorded" test "$recorded" = "$n"
check "both writers: no line lost" test "$(lost_lines "$tmp/lines1" "$tmp/lines2")" = 0
check "no error ended a pass" sh -c "! grep -q 'pass ended on error' '$tmp/board.log'"
grep -E "pass ended on error|not recorded|cut short" "$tmp/board.log" | head -20 || true

# The same one-line result (a rerun that prints the same flow time and value) in three results
# files, one after another: on a share, where a file is known by its first line alone, each is
# a result of its own. Each file is written once the board has taken the last one over and
# read it to its end (on a share, the work file goes once it has rested 10 s).
repeat_line() { awk -F, '$2 == "00012345" && $8 == "777"' <(determinations) | wc -l; }
for round in 1 2 3; do
    before=$(determinations | wc -l)
    printf '%8s   %s %s %7s%9s\r\n' 00012345 1 2 777 45.000 > "$tmp/share/viscosities.txt"
    wait_for 120 settled $((before + 1)) || true
done
check "the same result in three files: $(repeat_line) of 3 recorded" test "$(repeat_line)" = 3
grep -E "pass ended on error" "$tmp/board.log" | tail -5 || true

# The server stops answering (SIGSTOP, every smbd process) while a result waits on the share:
# the board's file calls wait on a thread of their own, so a click on the user label opens the
# sign-in dialog at once; once the server answers again, imports resume.
before=$(determinations | wc -l)
printf '%8s   %s %s %7s%9s\r\n' 00012346 1 3 301 45.100 > "$tmp/share/viscosities.txt"
smbds=$(pgrep -f "smbd -s $tmp/smb.conf" | tr '\n' ' ')
kill -STOP $smbds
stopped=$(date +%s)
win=$(xdotool search --onlyvisible --pid "$board" | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 3 + 52)) $((Y + 3 + 16))
xdotool click 1
# From the moment the click has been sent (the click program's own start is not the board's).
t0=$(( $(date +%s%N) / 1000000 ))
until [ "$(xdotool search --onlyvisible --pid "$board" 2>/dev/null | wc -l)" -ge 2 ]; do
    [ $(( $(date +%s%N) / 1000000 - t0 )) -lt 10000 ] || break
    sleep 0.01
done
took=$(( $(date +%s%N) / 1000000 - t0 ))
check "the server stopped: the sign-in dialog opens within 200 ms ($took ms)" test "$took" -le 200
dlg=$(xdotool search --onlyvisible --pid "$board" | grep -vx "$win" | head -1)
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove $((X + 450)) $((Y + 170)) click 1   # Cancel
check "the dialog closes at once while the server is stopped" \
    wait_for 5 sh -c "[ \"\$(xdotool search --onlyvisible --pid $board | wc -l)\" = 1 ]"
# Stopped for as long as the test's size says (30 s with VISC_SOAK=1).
until [ $(( $(date +%s) - stopped )) -ge "$(sized 5 30)" ]; do sleep 0.5; done
kill -CONT $smbds
check "imports resume once the server answers" wait_for 120 settled $((before + 1))

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
