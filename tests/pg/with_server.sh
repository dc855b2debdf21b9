#!/usr/bin/env bash
# Starts a private PostgreSQL server on a free loopback port in a temporary folder, runs the
# given command against it (PG_CONNECT and PG_RESTART in its environment), then stops it.
set -euo pipefail
pgbin=$(dirname "$(dpkg -L postgresql-15 | grep '/bin/pg_ctl$')")
tmp=$(mktemp -d /tmp/viscboard-pg.XXXXXX)
chmod 755 "$tmp"
as_pg() {
    if [ "$(id -u)" = 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi
}
[ "$(id -u)" = 0 ] && chown postgres "$tmp"
stop() {
    as_pg "$pgbin/pg_ctl -D $tmp/data -m fast -w stop" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap stop EXIT
trap "exit 130" INT TERM
as_pg "$pgbin/initdb -D $tmp/data -U postgres --auth=trust" >/dev/null
# A free port is only free until it is taken: another test's server, started at the same time,
# can take it between the look and the start. Then another is tried.
for try in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    ctl="$pgbin/pg_ctl -D $tmp/data -l $tmp/server.log -o '-p $port -k $tmp -c listen_addresses=127.0.0.1' -w"
    as_pg "$ctl start" >/dev/null && break
    # Each failure is told with the server's own words, so that a retry hides nothing.
    echo "with_server.sh: the server did not start on port $port (try $try of 5); its log:" >&2
    tail -n 20 "$tmp/server.log" >&2 || true
    [ "$try" = 5 ] && exit 1
done

# A private driver list with the driver's own log off. The runner keeps its own idle
# connections; the driver manager's pool stays off.
mkdir -p "$tmp/odbc"
drv=$(odbcinst -q -d -n "PostgreSQL Unicode" | sed -n 's/^Driver=//p')
cat > "$tmp/odbc/odbcinst.ini" <<INI
[PostgreSQL Unicode]
Driver=$drv
CommLog=0
Debug=0
INI
cp /etc/odbcinst.ini "$tmp/odbc/system.ini" 2>/dev/null || true
export ODBCSYSINI="$tmp/odbc"
export PG_CONNECT="DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=postgres;Uid=postgres;Pwd=;"
{
    echo '#!/usr/bin/env bash'
    declare -f as_pg
    printf 'as_pg %q >/dev/null\n' "$ctl restart -m fast"
} > "$tmp/restart.sh"
chmod +x "$tmp/restart.sh"
export PG_RESTART="$tmp/restart.sh"
"$@"
