#!/usr/bin/env bash
# viscboard --check, the real binary without a display: the embedded lab database (every check
# passes; then a history file that cannot be written), PostgreSQL through its ODBC driver (its
# procedures missing, then there), and FreeTDS against a port that accepts and never answers
# (told within the login timeout). Run by tests/pg/with_server.sh: PG_CONNECT names its server.
# Usage: check_command.sh BUILD_DIR
set -uo pipefail
bin=$1/bin
. "$(dirname "$0")/../x11/common.sh"
begin_test

# Writes settings for the connection string to $tmp/NAME.ini, with its own share, log and
# history.
settings() { # NAME CONNECT [MORE LINES]
    mkdir -p "$tmp/$1/share"
    printf '[Database]\nConnectString=%s\nLoginTimeoutSeconds=3\n[Share]\nFolder=%s\n[Log]\nFile=%s\n[History]\nFile=%s\n%s' \
        "$2" "$tmp/$1/share" "$tmp/$1/board.log" "$tmp/$1/recent.tsv" "${3:-}" > "$tmp/$1.ini"
}
# Runs the check on $tmp/NAME.ini: its lines in $tmp/NAME.out, its exit code in $rc.
run_check() { # NAME
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/viscboard" --check --config "$tmp/$1.ini" \
        > "$tmp/$1.out" 2> "$tmp/$1.err"
    rc=$?
    sed "s/^/  $1: /" "$tmp/$1.out"
}
has() { grep -qF -- "$2" "$tmp/$1.out"; }
lines() { grep -c . "$tmp/$1.out"; }

"$bin/viscboard-labdb" --db "$tmp/lab.db" create >/dev/null
settings embedded "sqlite:$tmp/lab.db"
run_check embedded
check "embedded: exit 0" [ "$rc" = 0 ]
all_ok() { [ "$(lines "$1")" = "$2" ] && ! has "$1" "[failed]"; }
check "embedded: one line per check, all ok" all_ok embedded 10
check "embedded: the settings line says where each value set comes from" \
    has embedded "Database/ConnectString from the settings file $tmp/embedded.ini, Database/LoginTimeoutSeconds from the settings file $tmp/embedded.ini, Share/Folder from the settings file $tmp/embedded.ini"
check "embedded: the routine statuses are listed" \
    has embedded "[ok] Import/QuietStatuses: PENDING (an import answered with any other status"
check "embedded: the share's test file written and removed" \
    has embedded "[ok] share: $tmp/embedded/share (a test file written and removed)"
check "embedded: the import with the line's identity is there" \
    has embedded "[ok] procedure Lab.dbo.import_KV40_once: there"
check "embedded: the auto-QC with the line's identity is there" \
    has embedded "[ok] procedure lab.dbo.labtrack_AutoQC_once: there"
check "embedded: nothing left in the share" [ -z "$(ls -A "$tmp/embedded/share")" ]
none_made() { [ ! -e "$tmp/embedded/board.log" ] && [ ! -e "$tmp/embedded/recent.tsv" ]; }
check "embedded: the log and history files not made" none_made

settings unwritable "sqlite:$tmp/lab.db" "[History]
File=/proc/viscboard/recent.tsv
"
run_check unwritable
check "unwritable history: exit 1" [ "$rc" = 1 ]
check "unwritable history: named" has unwritable "[failed] history: the history file /proc/viscboard/recent.tsv cannot be written"

settings pg "$PG_CONNECT"
run_check pg
check "PostgreSQL without the procedures: exit 1" [ "$rc" = 1 ]
check "PostgreSQL: connected" has pg "[ok] database: server 127.0.0.1 answered in"
check "PostgreSQL: a missing procedure named" \
    has pg "[failed] procedure lab.dbo.labtrack_AutoQC: not found, or this user may not run it"
port=$(sed -n 's/.*Port=\([0-9]*\).*/\1/p' <<<"$PG_CONNECT")
for f in lab_login labtrack_autoqc import_kv40 import_kv100; do
    psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -qc \
        "CREATE FUNCTION $f() RETURNS integer LANGUAGE sql AS 'SELECT 1'" >/dev/null
done
run_check pg
check "PostgreSQL with the procedures: exit 0" [ "$rc" = 0 ]
check "PostgreSQL: the plain import (no line identity)" has pg "[ok] procedure Lab.dbo.import_KV100: there"
check "PostgreSQL: the _once procedures missing, said" \
    has pg "[ok] Database/LineIdentity: off (the server lacks the _once procedures"
for f in labtrack_autoqc_once import_kv40_once import_kv100_once; do
    psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -qc \
        "CREATE FUNCTION $f() RETURNS integer LANGUAGE sql AS 'SELECT 1'" >/dev/null
done
run_check pg
check "PostgreSQL: what the _once procedures would give, said" \
    has pg "[ok] Database/LineIdentity: off, and the server has the _once procedures: with it on"

# A server that takes the connection and never answers.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
conns = []
while True:
    c, _ = s.accept(); conns.append(c)
' > "$tmp/silent.port" & pids+=($!)
wait_for 10 test -s "$tmp/silent.port"
# FreeTDS as the system's driver list names it (the server's script keeps a list of its own).
ODBCSYSINI=/etc odbcinst -q -d -n FreeTDS >/dev/null || { echo "FreeTDS's ODBC driver is not registered (tdsodbc)"; exit 1; }
settings silent "Driver=FreeTDS;Server=127.0.0.1;Port=$(cat "$tmp/silent.port");TDS_Version=7.4;UID=u;PWD={p;w}"
start=$(date +%s)
ODBCSYSINI=/etc run_check silent
took=$(( $(date +%s) - start ))
check "a silent server: exit 1" [ "$rc" = 1 ]
check "a silent server: told" has silent "[failed] database: server 127.0.0.1 cannot be reached: "
check "a silent server: within the login timeout and the check's margin ($took s)" [ "$took" -le 40 ]
check "a silent server: the share still checked" has silent "[ok] share:"
not_shown() { ! grep -q "p;w" "$tmp/silent.out" "$tmp/silent.err"; }
check "the password is never shown" not_shown

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
