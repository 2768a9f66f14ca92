#!/usr/bin/env bash
# Score server benchmark: fills an SQLite store with one million submissions, then measures list
# requests with wrk at 16 and 256 concurrent connections beside nginx serving a static file of the
# same bytes as the list body (the HTTP ceiling of this machine), submissions at 16 connections on
# SQLite and on a throwaway PostgreSQL cluster, the list again on a store of a thousand, and the JSON
# API's top page beside pages around a player in the middle and at the bottom and a page deep down,
# on SQLite and (in turns) on PostgreSQL.
#
# Usage: bench/server/run.sh [path/to/scoreserver]
# Environment: DURATION (10s), SUBMISSIONS (1000000), CONNECTIONS ("16 256"), SERVER_ARGS (extra flags),
# TARGETS ("game api": the game's endpoints and nginx, the JSON API), ROUNDS (3: turns of the
# JSON API's rows on PostgreSQL).
# Everything it starts listens on 127.0.0.1 only and is stopped on exit.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SERVER="${1:-$ROOT/build/server/server/scoreserver}"
DURATION="${DURATION:-10s}"
SUBMISSIONS="${SUBMISSIONS:-1000000}"
read -r -a CONNECTIONS <<<"${CONNECTIONS:-16 256}"
# wrk sends every submission from one address: the per-client rate limit is off unless asked for.
read -r -a SERVER_ARGS <<<"--rate-limit-burst 0 ${SERVER_ARGS:-}"
TARGETS="${TARGETS:-game api}"

for tool in wrk nginx sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$SERVER" ] || { echo "bench: no scoreserver at $SERVER (build it first)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/scoreserver-bench-XXXXXX)"
chmod a+rx "$WORK"
SERVER_PID=""
NGINX_PID=""
PG_STARTED=""
PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
RUNAS=()
[ "$(id -u)" -eq 0 ] && RUNAS=(runuser -u postgres --)
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  [ -n "$PG_STARTED" ] && "${RUNAS[@]}" "$PGBIN/pg_ctl" -D "$WORK/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'echo "bench: stopped by a failed command at line $LINENO" >&2' ERR

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_server() {
  local db=$1; shift
  "$SERVER" --listen 127.0.0.1:0 --db "$db" "$@" 2>"$WORK/server.log" &
  SERVER_PID=$!
  for _ in $(seq 1 300); do
    PORT="$(grep -o 'listening on 127.0.0.1:[0-9]*' "$WORK/server.log" | head -1 | cut -d: -f2 || true)"
    [ -n "$PORT" ] && return 0
    sleep 0.1
  done
  echo "bench: scoreserver did not start:" >&2; cat "$WORK/server.log" >&2; exit 1
}
stop_server() { kill "$SERVER_PID"; wait "$SERVER_PID" || true; SERVER_PID=""; }

# A throwaway PostgreSQL cluster in the work folder, on 127.0.0.1 (started once).
start_pg() {
  [ -n "$PG_STARTED" ] && return 0
  PG_PORT="$(free_port)"
  mkdir -p "$WORK/pg"
  [ "$(id -u)" -eq 0 ] && chown postgres "$WORK/pg"
  "${RUNAS[@]}" "$PGBIN/initdb" -D "$WORK/pg/data" -A trust -U postgres -E UTF8 --locale=C >"$WORK/pg-init.log" 2>&1
  "${RUNAS[@]}" "$PGBIN/pg_ctl" -D "$WORK/pg/data" -l "$WORK/pg/server.log" -w -t 60 \
    -o "-k $WORK/pg -p $PG_PORT -c listen_addresses=127.0.0.1 -c max_connections=200" start >>"$WORK/pg-init.log" 2>&1
  PG_STARTED=1
}

# 1. Schema (made by the server itself), then the bulk fill in one transaction.
fill_store() {
  local file=$1 count=$2
  start_server "sqlite:$file"
  stop_server
  local now_ms
  now_ms="$(date +%s%3N)"
  sqlite3 "$file" <<SQL
PRAGMA synchronous = OFF;
BEGIN;
-- A bulk load: the rank count triggers go, and the server counts every standing once when it
-- starts (it recreates the triggers).
DROP TRIGGER best_counted; DROP TRIGGER best_uncounted; DROP TRIGGER best_recounted;
DELETE FROM rank_counts; DELETE FROM meta WHERE key = 'rank_counts';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution)
SELECT 50003, 1 + (i % 3), 'PLAYER ' || ((i * 7919) % 100000), abs(random()) % 1000,
       $now_ms - abs(random()) % (60 * 86400000), 'Linux', 'bench', '1920x1080' FROM n;
-- Standings exactly as the server keeps them (time zone UTC): best of each name per window,
-- ties to the submission numbered first.
INSERT INTO best
SELECT appid, type, 0, 0, name, score, at_ms, id FROM (
  SELECT *, row_number() OVER (PARTITION BY appid, type, name ORDER BY score DESC, id) AS r
  FROM submissions) WHERE r = 1;
INSERT INTO best
SELECT appid, type, 1, d, name, score, at_ms, id FROM (
  SELECT *, at_ms / 86400000 AS d,
         row_number() OVER (PARTITION BY appid, type, at_ms / 86400000, name ORDER BY score DESC, id) AS r
  FROM submissions) WHERE r = 1;
INSERT INTO best
SELECT appid, type, 2, w, name, score, at_ms, id FROM (
  SELECT *, at_ms / 86400000 - ((at_ms / 86400000 + 3) % 7) AS w,
         row_number() OVER (PARTITION BY appid, type, at_ms / 86400000 - ((at_ms / 86400000 + 3) % 7), name
                            ORDER BY score DESC, id) AS r
  FROM submissions) WHERE r = 1;
COMMIT;
SQL
}
echo "filling the store with $SUBMISSIONS submissions..."
start=$(date +%s.%N)
fill_store "$WORK/scores.db" "$SUBMISSIONS"
end=$(date +%s.%N)
printf 'filled in %.1f s: %s submissions, %s standings\n' "$(echo "$end - $start" | bc)" \
  "$(sqlite3 "$WORK/scores.db" 'SELECT count(*) FROM submissions')" "$(sqlite3 "$WORK/scores.db" 'SELECT count(*) FROM best')"

fill_store "$WORK/small.db" 1000

# 2. The server, and a list body for nginx to serve as a file of the same size.
start=$(date +%s.%N)
start_server "sqlite:$WORK/scores.db" "${SERVER_ARGS[@]}"
printf 'server started in %.1f s (rank counts of every standing included)\n' "$(echo "$(date +%s.%N) - $start" | bc)"
LIST_PATH="/api/getphone/getscore2.php?appid=50003&type=1&oldscore=0"
mkdir -p "$WORK/www"
curl -sf "http://127.0.0.1:$PORT$LIST_PATH" >"$WORK/www/list.txt"
chmod -R a+rX "$WORK"
BODY_BYTES=$(stat -c %s "$WORK/www/list.txt")
echo "list body: $BODY_BYTES bytes, $(( $(tr -cd '~' <"$WORK/www/list.txt" | wc -c) + 1 )) rows"

NGINX_PORT="$(free_port)"
USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat >"$WORK/nginx.conf" <<NGINX
$USER_LINE
worker_processes auto;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $WORK/nginx-access.log;
  client_body_temp_path $WORK/nginx-body;
  proxy_temp_path $WORK/nginx-proxy;
  fastcgi_temp_path $WORK/nginx-fastcgi;
  uwsgi_temp_path $WORK/nginx-uwsgi;
  scgi_temp_path $WORK/nginx-scgi;
  default_type text/plain;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $WORK/www;
    location / { try_files /list.txt =404; }
  }
}
NGINX
nginx -c "$WORK/nginx.conf" -p "$WORK" &
NGINX_PID=$!
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$NGINX_PORT/list" >/dev/null && break; sleep 0.1; done

cat >"$WORK/submit.lua" <<'LUA'
request = function()
  local path = "/api/getphone/sendscore.php?appid=50003&type=1&username=BENCH%20" .. math.random(1, 100000) ..
    "&score=" .. math.random(0, 999) .. "&phone=&telco=&platform=Linux&devicename=wrk&resolution=1920x1080"
  return wrk.format("GET", path)
end
LUA

# Runs wrk and prints one table row: label, connections, requests/s, p50, p90, p99, errors; the
# requests a second are left in LAST_RPS.
measure() {
  local label=$1 conns=$2; shift 2
  local threads=$(( conns < 4 ? conns : 4 ))
  local out
  out="$(wrk -t "$threads" -c "$conns" -d "$DURATION" --latency "$@" 2>&1)"
  local rps p50 p90 p99 errs
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '/^ +50%/ {print $2}' <<<"$out")
  p90=$(awk '/^ +90%/ {print $2}' <<<"$out")
  p99=$(awk '/^ +99%/ {print $2}' <<<"$out")
  errs=$(awk '/Non-2xx/ {print $5} /Socket errors/ {print "socket:" $0}' <<<"$out" | tr '\n' ' ')
  LAST_RPS=$rps
  printf '%-30s %6s %12s %10s %10s %10s  %s\n' "$label" "$conns" "$rps" "$p50" "$p90" "$p99" "${errs:-none}"
}

# The JSON API on the largest list (all time, mode 1: one standing per name): the top 25 rows, 25
# rows around a player in the middle and around the last one, and the 25 rows after a cursor there.
BOARD="http://127.0.0.1:$PORT/v1/boards/50003/1/all"
ranked_name() {
  sqlite3 "$WORK/scores.db" "SELECT name FROM best WHERE appid = 50003 AND type = 1 AND kind = 0 AND wkey = 0
    ORDER BY score DESC, sub_id LIMIT 1 OFFSET $1"
}
STANDINGS=$(sqlite3 "$WORK/scores.db" "SELECT count(*) FROM best WHERE appid = 50003 AND type = 1 AND kind = 0")
MIDDLE="$(ranked_name $((STANDINGS / 2)) | sed 's/ /%20/g')"
LAST="$(ranked_name $((STANDINGS - 1)) | sed 's/ /%20/g')"
DEEP_CURSOR="$(curl -sf "$BOARD/around/$MIDDLE?n=12" | python3 -c 'import json, sys; print(json.load(sys.stdin)["next"])')"
echo "API board: $STANDINGS standings; around rank $((STANDINGS / 2 + 1)) and rank $STANDINGS" \
  "($(curl -sf "$BOARD/around/$LAST?n=12" | python3 -c 'import json, sys; r = json.load(sys.stdin)["rows"]; print(len(r), "rows, last rank", r[-1]["rank"])'))"

before=$(sqlite3 "$WORK/scores.db" 'SELECT count(*) FROM submissions')
printf '\n%-30s %6s %12s %10s %10s %10s  %s\n' "target" "conns" "requests/s" "p50" "p90" "p99" "errors"
for c in "${CONNECTIONS[@]}"; do
  if [[ " $TARGETS " == *" game "* ]]; then
    measure "nginx static file" "$c" "http://127.0.0.1:$NGINX_PORT/list"
    measure "scoreserver daily list" "$c" "http://127.0.0.1:$PORT$LIST_PATH"
    measure "scoreserver all-time" "$c" "http://127.0.0.1:$PORT/api/getphone/getscore.php?appid=50003&type=2&oldscore=0"
  fi
  if [[ " $TARGETS " == *" api "* ]]; then
    measure "api top 25" "$c" "$BOARD?limit=25"
    measure "api around middle" "$c" "$BOARD/around/$MIDDLE?n=12"
    measure "api around last" "$c" "$BOARD/around/$LAST?n=12"
    measure "api 25 after cursor" "$c" "$BOARD?limit=25&cursor=$DEEP_CURSOR"
  fi
done
# A counter of the server's /metrics.
metric() { curl -sf "http://127.0.0.1:$PORT/metrics" | awk -v k="$1" '$1 == k {print $2}'; }
if [[ " $TARGETS " == *" game "* ]]; then
  c0=$(metric scoreserver_db_commits_total); w0=$(metric scoreserver_db_commit_seconds_total)
  f0=$(metric scoreserver_db_flushes_total); t0=$(metric scoreserver_db_flush_seconds_total)
  s0=$(metric scoreserver_submissions_stored_total)
  measure "scoreserver submit, SQLite" 16 -s "$WORK/submit.lua" "http://127.0.0.1:$PORT"
  commits=$(( $(metric scoreserver_db_commits_total) - c0 )); flushes=$(( $(metric scoreserver_db_flushes_total) - f0 ))
  stored=$(( $(metric scoreserver_submissions_stored_total) - s0 ))
  flush_ms=$(echo "($(metric scoreserver_db_flush_seconds_total) - $t0) * 1000 / $flushes" | bc -l)
  # Each connection waits for at least one flush per submission: 16 connections can do no more
  # than 16 submissions per flush time, whatever the server does.
  printf 'SQLite submissions: %.1f per commit, a commit written in %.3f ms, a flush %.3f ms (%d flushes a second);\n  at 16 connections the flushes allow at most 16 / %.3f ms = %.0f a second\n' \
    "$(echo "$stored / $commits" | bc -l)" "$(echo "($(metric scoreserver_db_commit_seconds_total) - $w0) * 1000 / $commits" | bc -l)" \
    "$flush_ms" "$(echo "$flushes / ${DURATION%s}" | bc)" "$flush_ms" "$(echo "16000 / $flush_ms" | bc -l)"
fi
peak="$(awk '/VmHWM/ {print $2, $3}' /proc/$SERVER_PID/status)"
# Requests that wrk gave up on may still be in the server's queue: stop it (it finishes them) first.
stop_server
after=$(sqlite3 "$WORK/scores.db" 'SELECT count(*) FROM submissions')
answered=$(grep -c 'sendscore.php 200' "$WORK/server.log" || true)

if [[ " $TARGETS " == *" game "* ]]; then
  # 3. The same list on a store of a thousand submissions: its cost must not depend on the data.
  # The two stores take turns, twice each, so that a change in the machine's load meanwhile
  # weighs on both alike.
  declare -A RPS
  for round in 1 2; do
    for store in small scores; do
      start_server "sqlite:$WORK/$store.db" "${SERVER_ARGS[@]}"
      measure "daily list, $([ $store = small ] && echo 1000 || echo "$SUBMISSIONS") stored" 16 \
        "http://127.0.0.1:$PORT$LIST_PATH"
      RPS[$store]=$(echo "${RPS[$store]:-0} + $LAST_RPS" | bc -l)
      stop_server
    done
  done
  printf 'list cost at %s stored / at 1000 stored: %.3f\n' "$SUBMISSIONS" "$(echo "${RPS[small]} / ${RPS[scores]}" | bc -l)"

  # 4. Submissions on PostgreSQL (a throwaway cluster in the work folder).
  if [ -n "$PGBIN" ]; then
    start_pg
    start_server "postgresql://postgres@127.0.0.1:$PG_PORT/postgres" "${SERVER_ARGS[@]}"
    measure "scoreserver submit, PostgreSQL" 16 -s "$WORK/submit.lua" "http://127.0.0.1:$PORT"
    measure "daily list, PostgreSQL" 16 "http://127.0.0.1:$PORT$LIST_PATH"
    stop_server
  else
    echo "(PostgreSQL is not installed: no PostgreSQL row)"
  fi
fi
if [[ " $TARGETS " == *" game "* ]]; then
  # 5. What counting (/metrics) and the per-client rate limit cost: the same runs with both off and
  # with both on (a limit so high that wrk, one client, is never refused), taking turns twice.
  for round in 1 2; do
    for mode in off on; do
      if [ "$mode" = off ]; then flags=(--metrics 0 --rate-limit-burst 0)
      else flags=(--metrics 1 --rate-limit-burst 1000000000 --rate-limit-per-second 1000000000); fi
      start_server "sqlite:$WORK/scores.db" "${SERVER_ARGS[@]}" "${flags[@]}"
      measure "daily list, metrics+limit $mode" 16 "http://127.0.0.1:$PORT$LIST_PATH"
      RPS[list_$mode]=$(echo "${RPS[list_$mode]:-0} + $LAST_RPS" | bc -l)
      measure "submit, metrics+limit $mode" 16 -s "$WORK/submit.lua" "http://127.0.0.1:$PORT"
      RPS[submit_$mode]=$(echo "${RPS[submit_$mode]:-0} + $LAST_RPS" | bc -l)
      stop_server
    done
  done
  printf 'with metrics and rate limit on / off: lists %.3f, submissions %.3f\n' \
    "$(echo "${RPS[list_on]} / ${RPS[list_off]}" | bc -l)" "$(echo "${RPS[submit_on]} / ${RPS[submit_off]}" | bc -l)"
fi
if [[ " $TARGETS " == *" api "* ]] && [ -n "$PGBIN" ]; then
  # 6. The JSON API on PostgreSQL: a database of its own filled like the SQLite store (the same
  # generator, in PostgreSQL's SQL), counted by the server at start. The top page, the pages around
  # the middle and the last player and the page after a cursor take turns, ROUNDS times at each
  # number of connections, so that the machine's load weighs on all alike.
  start_pg
  PSQL=("$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres)
  "${PSQL[@]}" -d postgres -c "CREATE DATABASE api"
  API_DB="postgresql://postgres@127.0.0.1:$PG_PORT/api"
  start_server "$API_DB"
  stop_server
  echo "filling PostgreSQL with $SUBMISSIONS submissions..."
  start=$(date +%s.%N)
  "${PSQL[@]}" -d api -v now_ms="$(date +%s%3N)" -v count="$SUBMISSIONS" <<'SQL'
BEGIN;
DROP TRIGGER best_counted ON best;
DELETE FROM rank_counts; DELETE FROM meta WHERE key = 'rank_counts';
INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution)
SELECT 50003, 1 + (i % 3), 'PLAYER ' || ((i::bigint * 7919) % 100000), floor(random() * 1000)::bigint,
       :now_ms - floor(random() * 60 * 86400000)::bigint, 'Linux', 'bench', '1920x1080'
FROM generate_series(1, :count) AS i;
INSERT INTO best
SELECT appid, type, 0, 0, name, score, at_ms, id FROM (
  SELECT *, row_number() OVER (PARTITION BY appid, type, name ORDER BY score DESC, id) AS r
  FROM submissions) s WHERE r = 1;
INSERT INTO best
SELECT appid, type, 1, d, name, score, at_ms, id FROM (
  SELECT *, at_ms / 86400000 AS d,
         row_number() OVER (PARTITION BY appid, type, at_ms / 86400000, name ORDER BY score DESC, id) AS r
  FROM submissions) s WHERE r = 1;
INSERT INTO best
SELECT appid, type, 2, w, name, score, at_ms, id FROM (
  SELECT *, at_ms / 86400000 - ((at_ms / 86400000 + 3) % 7) AS w,
         row_number() OVER (PARTITION BY appid, type, at_ms / 86400000 - ((at_ms / 86400000 + 3) % 7), name
                            ORDER BY score DESC, id) AS r
  FROM submissions) s WHERE r = 1;
COMMIT;
VACUUM ANALYZE;
SQL
  printf 'filled in %.1f s: %s standings\n' "$(echo "$(date +%s.%N) - $start" | bc)" \
    "$("${PSQL[@]}" -d api -Atc 'SELECT count(*) FROM best')"
  start=$(date +%s.%N)
  start_server "$API_DB" "${SERVER_ARGS[@]}"
  printf 'server started in %.1f s (rank counts of every standing included)\n' "$(echo "$(date +%s.%N) - $start" | bc)"
  pg_ranked_name() {
    "${PSQL[@]}" -d api -Atc "SELECT name FROM best WHERE appid = 50003 AND type = 1 AND kind = 0 AND wkey = 0
      ORDER BY score DESC, sub_id LIMIT 1 OFFSET $1" | sed 's/ /%20/g'
  }
  PG_STANDINGS=$("${PSQL[@]}" -d api -Atc "SELECT count(*) FROM best WHERE appid = 50003 AND type = 1 AND kind = 0")
  PG_MIDDLE="$(pg_ranked_name $((PG_STANDINGS / 2)))"
  PG_LAST="$(pg_ranked_name $((PG_STANDINGS - 1)))"
  BOARD="http://127.0.0.1:$PORT/v1/boards/50003/1/all"
  PG_CURSOR="$(curl -sf "$BOARD/around/$PG_MIDDLE?n=12" | python3 -c 'import json, sys; print(json.load(sys.stdin)["next"])')"
  echo "PostgreSQL API board: $PG_STANDINGS standings; around rank $((PG_STANDINGS / 2 + 1)) and rank $PG_STANDINGS"
  printf '\n%-30s %6s %12s %10s %10s %10s  %s\n' "target" "conns" "requests/s" "p50" "p90" "p99" "errors"
  for c in "${CONNECTIONS[@]}"; do
    declare -A API_RPS=()
    for round in $(seq 1 "${ROUNDS:-3}"); do
      measure "pg api top 25" "$c" "$BOARD?limit=25"
      API_RPS[top]=$(echo "${API_RPS[top]:-0} + $LAST_RPS" | bc -l)
      measure "pg api around middle" "$c" "$BOARD/around/$PG_MIDDLE?n=12"
      API_RPS[middle]=$(echo "${API_RPS[middle]:-0} + $LAST_RPS" | bc -l)
      measure "pg api around last" "$c" "$BOARD/around/$PG_LAST?n=12"
      API_RPS[last]=$(echo "${API_RPS[last]:-0} + $LAST_RPS" | bc -l)
      measure "pg api 25 after cursor" "$c" "$BOARD?limit=25&cursor=$PG_CURSOR"
      API_RPS[cursor]=$(echo "${API_RPS[cursor]:-0} + $LAST_RPS" | bc -l)
    done
    printf 'PostgreSQL, %s connections: cost against the top page (requests/s of all rounds): around middle %.2f x, around last %.2f x, after cursor %.2f x\n' \
      "$c" "$(echo "${API_RPS[top]} / ${API_RPS[middle]}" | bc -l)" "$(echo "${API_RPS[top]} / ${API_RPS[last]}" | bc -l)" \
      "$(echo "${API_RPS[top]} / ${API_RPS[cursor]}" | bc -l)"
  done
  stop_server
fi
echo
echo "submissions answered 200 on SQLite: $answered, stored during the runs: $((after - before))"
echo "scoreserver peak resident memory (1M store): $peak"
echo "machine: $(nproc) CPUs, $(awk '/model name/ {sub(/.*: /, ""); print; exit}' /proc/cpuinfo)"
