#!/bin/sh
# The load test: hall_load submits RUNS runs and reads leaderboards over many
# connections. sqlite: one server over SQLite. postgresql: three servers over
# a PostgreSQL started here (a cluster in a temporary folder, run as the
# user nobody); while the load runs one server is killed with SIGKILL and
# PostgreSQL is restarted. Afterwards every acknowledged run is in the table,
# verified, its entry stored once.
#
# usage: hall_load_test.sh sqlite|postgresql GRELMONT_HALL HALL_LOAD RUNS
set -u
store=$1 hall=$2 load=$3 runs=$4
work=$(mktemp -d /tmp/hall-load-XXXXXX)
pids=""
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
cleanup() {
  for pid in $pids; do kill -9 "$pid" 2>/dev/null; done
  if [ -f "$work/pg/postmaster.pid" ]; then
    runuser -u nobody -- "$pg_bin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Starts a server on a free port; its port lands in the variable named $1.
start_server() {
  "$hall" --listen 127.0.0.1:0 --data-dir "$work" --rate 1000000 --threads 32 --lease-ms 2000 "$@" \
    > "$work/port.$$" 2>> "$work/server.err" &
  last_pid=$!
  pids="$pids $last_pid"
  i=0
  while [ $i -lt 100 ] && ! grep -q . "$work/port.$$" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
  last_port=$(head -n 1 "$work/port.$$")
  rm -f "$work/port.$$"
  [ -n "$last_port" ] || fail "the server did not start: $(grep -v NOTICE "$work/server.err")"
}

count() {  # SQL -> a number
  if [ "$store" = sqlite ]; then sqlite3 "$work/hall.sqlite" "$1"
  else psql -X -q -t -A -h 127.0.0.1 -p "$pg_port" -U hall hall -c "$1"; fi
}

if [ "$store" = postgresql ]; then
  [ -n "$pg_bin" ] && [ "$(id -u)" -eq 0 ] || { echo "needs root and PostgreSQL's programs"; exit 77; }
  chown nobody "$work"
  runuser -u nobody -- "$pg_bin/initdb" -D "$work/pg" -U hall -A trust >/dev/null || fail "initdb"
  started=no
  for try in 1 2 3 4 5; do
    pg_port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom) % 30000 ))
    if runuser -u nobody -- "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w -t 30 \
         -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work -c fsync=on -c max_connections=200" start >/dev/null; then
      started=yes
      break
    fi
  done
  [ $started = yes ] || fail "PostgreSQL did not start: $(tail -n 5 "$work/pg.log")"
  createdb -h 127.0.0.1 -p "$pg_port" -U hall hall || fail "createdb"
  url="postgresql://hall@127.0.0.1:$pg_port/hall"
  ports=""
  for n in 1 2 3; do
    start_server --database "$url"
    eval "pid_$n=$last_pid"
    ports="$ports${ports:+,}$last_port"
  done
else
  start_server
  ports=$last_port
fi

"$load" --ports "$ports" --runs "$runs" --connections 24 --seconds 300 --reads 4 --acked "$work/acked" \
  > "$work/load.out" 2> "$work/load.err" &
load_pid=$!
pids="$pids $load_pid"

if [ "$store" = postgresql ]; then
  # Once an eighth of the runs are in, kill one server and restart PostgreSQL.
  i=0
  while [ $i -lt 600 ] && [ "$(count "SELECT COUNT(*) FROM runs" 2>/dev/null || echo 0)" -lt $((runs / 8)) ]; do
    sleep 0.1; i=$((i + 1))
  done
  kill -9 "$pid_1"
  echo "killed one server after $(count "SELECT COUNT(*) FROM runs") runs"
  runuser -u nobody -- "$pg_bin/pg_ctl" -D "$work/pg" -m fast -w -t 60 restart \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work -c max_connections=200" >/dev/null || fail "PostgreSQL did not restart"
  echo "restarted PostgreSQL with $(count "SELECT COUNT(*) FROM runs") runs stored"
  kill -0 "$load_pid" 2>/dev/null || fail "the load ended before PostgreSQL was restarted: give it more runs"
fi

wait "$load_pid"
load_status=$?
cat "$work/load.out"
head -n 20 "$work/load.err"
grep -v NOTICE "$work/server.err" | head -n 20
[ $load_status -eq 0 ] || fail "the load client did not have every run acknowledged"

# The queue drains: runs sent without waiting, and those of the killed server.
i=0
while [ $i -lt 600 ] && [ "$(count "SELECT COUNT(*) FROM runs WHERE status = 'pending'")" -ne 0 ]; do
  sleep 0.1; i=$((i + 1))
done
acked=$(sort -n -u "$work/acked" | wc -l)
[ "$acked" -eq "$runs" ] || fail "$acked runs acknowledged of $runs"
missing=0
sort -n -u "$work/acked" > "$work/acked.sorted"
count "SELECT id FROM runs WHERE status = 'verified' AND verify_count = 1 AND
       (SELECT COUNT(*) FROM entries e WHERE e.run_id = runs.id) = 1 ORDER BY id" > "$work/verified"
missing=$(comm -23 "$work/acked.sorted" "$work/verified" | wc -l)
[ "$missing" -eq 0 ] || fail "$missing acknowledged runs are not verified once with their entry"
[ "$(count "SELECT COUNT(*) FROM entries")" -eq "$runs" ] || fail "entries: $(count "SELECT COUNT(*) FROM entries") for $runs runs"
echo "ok: $runs runs acknowledged, each verified once"
