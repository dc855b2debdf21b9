#!/usr/bin/env bash
# Faults on the real binary in real windows, on the embedded lab database, each counting the
# lines written against the determinations recorded: two boards polling one share (then the
# active one killed), and a board killed with SIGKILL five times during a backlog. The embedded
# database takes each line's identity, so not even the line in flight at a kill is recorded
# twice.
# Usage: exactly_once.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/x11/common.sh"
begin_test
# Small: 600 lines for two boards, a backlog of 1,500 for the kills; 1,000 and 5,000 with
# VISC_SOAK=1.
two=$(sized 600 1000)
backlog=$(sized 1500 5000)

. "$root/scripts/xdisplay.sh"
# Two desktops, as two operators' computers pointed at one analyser would be.
start_virtual_display 800x760x24
desk1=$DISPLAY
start_virtual_display 800x760x24
desk2=$DISPLAY
password=fault-pass
printf '%s\n' "$password" | "$bin/viscboard-labdb" --db "$tmp/lab.db" seed-demo --samples 40 >/dev/null
mkdir -p "$tmp/share"

start_board() { # NAME DISPLAY: starts a board, signs in and ticks its box; its pid in $board
    export DISPLAY=$2
    printf '[Database]\nConnectString=sqlite:%s/lab.db\n[Share]\nFolder=%s/share\n[Log]\nFile=%s/%s.log\n' \
        "$tmp" "$tmp" "$tmp" "$1" > "$tmp/$1.ini"
    XDG_STATE_HOME=$tmp/state "$bin/viscboard" --config "$tmp/$1.ini" 2>>"$tmp/$1.err" & board=$!
    pids+=($board)
    "$root/scripts/x-signin.sh" "$board" "$password" >/dev/null
}
. "$root/tests/faults/counting.sh"
write_lines() { # COUNT FILE: the analyser's lines, every one a result, as fast as it can
    "$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/share" --interval-ms 0 --junk-share 0 \
        --count "$1" --seed "$2" > "$3"
}

# Two boards on one share.
start_board a "$desk1"
a=$board
start_board b "$desk2"
b=$board
write_lines "$two" 7 "$tmp/lines1"
wait_for 30 logged_at_least "$tmp/a.log" 300
check "the idle board says who holds the share" wait_for 10 grep -q "another board imports from this share" "$tmp/b.log" "$tmp/b.err"
kill -9 "$a"
killed=$(date +%s%N)
wait_for 10 grep -q "the share is ours now" "$tmp/b.err"
took=$(( ($(date +%s%N) - killed) / 1000000 ))
check "the other board takes over within 5 s ($took ms)" test "$took" -le 5000
wait_for 120 settled "$two" || true
recorded=$(determinations | wc -l)
echo "two boards: $two lines written, $recorded determinations"
# The line in flight at the kill is sent again with its identity: the lab database answers
# the repeat with its first answer and records nothing new.
check "two boards: nothing lost, nothing twice ($recorded for $two)" test "$recorded" = "$two"
check "two boards: no lab number has fewer determinations than lines" \
    test "$(lost_lines "$tmp/lines1")" = 0

# A board killed five times during a backlog, started and signed in again each time.
base=$recorded
write_lines "$backlog" 11 "$tmp/lines2"
log=$tmp/b.log # the board that took over
for kill_no in 1 2 3 4 5; do
    # Killed in the middle of its work: once it has recorded a few more, at a random moment.
    before=$(results_logged "$log")
    wait_for 60 logged_at_least "$log" $((before + 100)) || true
    # Then a random moment within the next few lines' work (a few dozen lines at most, so that
    # the small backlog outlasts all five kills).
    sleep "0.0$((RANDOM % 5))"
    kill -9 "$board"
    desk=$desk1
    [ $((kill_no % 2)) = 0 ] && desk=$desk2
    start_board "c$kill_no" "$desk"
    log=$tmp/c$kill_no.log
done
wait_for 300 settled $((base + backlog)) || true
recorded=$(( $(determinations | wc -l) - base ))
dups=$(( recorded - backlog ))
echo "kills: $backlog lines written, $recorded determinations ($dups more than lines)"
check "kills: nothing lost, nothing twice ($recorded for $backlog)" test "$recorded" = "$backlog"
check "every determination carries its line's identity" \
    test "$(determinations | awk -F, '$13 == ""' | wc -l)" = 0
lost=$(lost_lines "$tmp/lines1" "$tmp/lines2")
echo "kills: $lost lines lost"
check "kills: no line lost" test "$lost" = 0

# The log as it happens: a board killed while the analyser writes (a line every 10 ms, so that the
# board records results second after second, reading the file where it is once the writer has
# held it 3 s) holds in its log every result it recorded until a second before the kill.
base=$(determinations | wc -l)
kill "$board" # the last board of the kills, closed as a user would: the share is free
wait "$board" 2>/dev/null || true
start_board d "$desk1"
started_ms=$(( $(date +%s%N) / 1000000 ))
"$bin/viscboard-sim" --db "$tmp/lab.db" --share "$tmp/share" --interval-ms 10 --junk-share 0 \
    --count 600 --seed 12 > "$tmp/lines3" &
writer=$!
pids+=($writer)
wait_for 60 logged_at_least "$tmp/d.log" 450 || true
cut=$(( $(date +%s%N) / 1000000 - 1000 )) # a second before the kill, in ms
kill -9 "$board"
iso() { date -u -d "@$(( $1 / 1000 )).$(printf '%03d' $(( $1 % 1000 )))" +%Y-%m-%dT%H:%M:%S.%3NZ; }
before_cut=$(determinations | awk -F, -v from="$(iso "$started_ms")" -v to="$(iso "$cut")" \
    '$12 > from && $12 <= to' | wc -l)
logged=$(results_logged "$tmp/d.log")
check "killed, its log holds every result up to a second before ($logged logged, $before_cut recorded by then)" \
    test "$before_cut" -gt 0 -a "$logged" -ge "$before_cut"
wait "$writer" 2>/dev/null || true
start_board e "$desk2"
wait_for 120 settled $((base + 600)) || true
check "and the next board records the rest: nothing lost, nothing twice" \
    test "$(( $(determinations | wc -l) - base ))" = 600 -a "$(lost_lines "$tmp/lines1" "$tmp/lines2" "$tmp/lines3")" = 0

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
