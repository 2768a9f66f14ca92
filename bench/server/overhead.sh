#!/usr/bin/env bash
# What counting (/metrics) and the per-client rate limit cost per request, counted rather than timed:
# the server runs under callgrind, which counts every instruction the process executes, while wrk
# sends list requests (or submissions) for a few seconds. Instructions per request = the count / the
# requests the server answered. Once with both off (--metrics 0 --rate-limit-burst 0) and once with
# both on (a limit so high that wrk, one client, is never refused). The machine's load changes how
# many requests fit in the time, not what each costs. Counted are only the seconds wrk runs, less
# what the idle server executes in as many seconds (the SQLite watcher's 2 ms polls, the log
# thread's 20 ms drains), measured just before in the same run. A third run with both on counts
# only inside the counting and the limit themselves (Metrics::observe, RateLimiter::allow, the
# client's address and the refusal check): their exact share of a request.
#
# Usage: bench/server/overhead.sh [path/to/scoreserver]   Environment: DURATION (5s).
# Everything it starts listens on 127.0.0.1 only and is stopped on exit.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SERVER="${1:-$ROOT/build/rel/server/scoreserver}"
DURATION="${DURATION:-5s}"
for tool in wrk valgrind curl; do
  command -v "$tool" >/dev/null || { echo "overhead: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$SERVER" ] || { echo "overhead: no scoreserver at $SERVER (build it first)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/scoreserver-overhead-XXXXXX)"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

cat >"$WORK/submit.lua" <<'LUA'
request = function()
  local path = "/api/getphone/sendscore.php?appid=50003&type=1&username=BENCH%20" .. math.random(1, 1000) ..
    "&score=" .. math.random(0, 999) .. "&phone=&telco=&platform=Linux&devicename=wrk&resolution=1920x1080"
  return wrk.format("GET", path)
end
LUA
LIST="/api/getphone/getscore2.php?appid=50003&type=1&oldscore=0"

# Runs the server under callgrind on a fresh store, sends one kind of request, and prints the
# instructions per answered request.
count() {
  local label=$1 kind=$2; shift 2
  rm -f "$WORK"/cg.out* "$WORK/scores.db"*
  local only=()
  for f in ${ONLY:-}; do only+=("--toggle-collect=$f"); done
  valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "${only[@]}" \
    "$SERVER" --listen 127.0.0.1:0 --db "sqlite:$WORK/scores.db" --io-threads 1 --threads 4 "$@" \
    2>"$WORK/server.log" &
  SERVER_PID=$!
  local port=""
  for _ in $(seq 1 600); do
    port="$(grep -o 'listening on 127.0.0.1:[0-9]*' "$WORK/server.log" | head -1 | cut -d: -f2 || true)"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "overhead: scoreserver did not start:" >&2; cat "$WORK/server.log" >&2; exit 1; }
  # A few submissions so that the list has rows.
  for i in 1 2 3 4 5; do
    curl -sf "http://127.0.0.1:$port/api/getphone/sendscore.php?appid=50003&type=1&username=P$i&score=$i&phone=&telco=&platform=Linux&devicename=x&resolution=1x1" >/dev/null
  done
  local seconds=${DURATION%s}
  # The idle server for as long as wrk will run, then wrk; each window counted on its own.
  callgrind_control -z "$SERVER_PID" >/dev/null 2>&1
  sleep "$seconds"
  callgrind_control -d idle "$SERVER_PID" >/dev/null 2>&1
  local before
  before=$(grep -c ' GET /api/getphone/' "$WORK/server.log" || true)
  callgrind_control -z "$SERVER_PID" >/dev/null 2>&1
  if [ "$kind" = list ]; then
    wrk -t 2 -c 4 -d "$DURATION" "http://127.0.0.1:$port$LIST" >"$WORK/wrk"
  else
    # One connection: each commit then holds one submission in both runs (with more, how many a
    # commit holds follows the timing, and so does the cost of each).
    wrk -t 1 -c 1 -d "$DURATION" -s "$WORK/submit.lua" "http://127.0.0.1:$port" >"$WORK/wrk"
  fi
  callgrind_control -d busy "$SERVER_PID" >/dev/null 2>&1
  kill "$SERVER_PID"; wait "$SERVER_PID" || true; SERVER_PID=""
  local answered idle busy
  # The log is written a moment after each answer; the server's stop flushes it.
  answered=$(( $(grep -c ' GET /api/getphone/' "$WORK/server.log" || true) - before ))
  idle=$(grep -l 'Trigger: .*idle' "$WORK"/cg.out* | xargs grep -h '^totals:' | awk '{s += $2} END {print s}')
  busy=$(grep -l 'Trigger: .*busy' "$WORK"/cg.out* | xargs grep -h '^totals:' | awk '{s += $2} END {print s}')
  [ -n "${ONLY:-}" ] && idle=0  # nothing in there runs without a request
  LAST=$(echo "($busy - $idle) / $answered" | bc -l)
  printf '%-34s %8d requests %12.0f instructions per request (idle %s, busy %s)\n' "$label" "$answered" "$LAST" "$idle" "$busy"
}

declare -A PER
for kind in list submit; do
  for mode in off on; do
    if [ "$mode" = off ]; then flags=(--metrics 0 --rate-limit-burst 0)
    else flags=(--metrics 1 --rate-limit-burst 1000000000 --rate-limit-per-second 1000000000); fi
    count "$kind, metrics+limit $mode" "$kind" "${flags[@]}"
    PER[${kind}_$mode]=$LAST
  done
  ONLY="scoreserver::Metrics::observe* scoreserver::RateLimiter::allow* scoreserver::ClientAddress::of*
    scoreserver::refuseOverRate*" count "$kind, inside counting and limit" "$kind" \
    --metrics 1 --rate-limit-burst 1000000000 --rate-limit-per-second 1000000000
  PER[${kind}_inside]=$LAST
done
printf 'instructions per request, metrics and rate limit on / off: lists %.3f, submissions %.3f\n' \
  "$(echo "${PER[list_on]} / ${PER[list_off]}" | bc -l)" "$(echo "${PER[submit_on]} / ${PER[submit_off]}" | bc -l)"
printf 'inside counting and limit, share of a request with both off: lists %.2f %%, submissions %.2f %%\n' \
  "$(echo "100 * ${PER[list_inside]} / ${PER[list_off]}" | bc -l)" "$(echo "100 * ${PER[submit_inside]} / ${PER[submit_off]}" | bc -l)"
echo "machine: $(nproc) CPUs, $(awk '/model name/ {sub(/.*: /, ""); print; exit}' /proc/cpuinfo)"
