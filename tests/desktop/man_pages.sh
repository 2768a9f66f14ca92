#!/usr/bin/env bash
# The man pages render without warnings, updraft(6) names every option of `updraft --help`, and
# every option that scoreserver(8) names still exists in `scoreserver --help`.
#   man_pages.sh SOURCE_DIR GAME_BINARY SCORESERVER_BINARY
set -uo pipefail
SRC=$1
GAME=$2
SERVER=$3
FAILED=0
render() { MANWIDTH=200 man --warnings -l "$1" 2>"$WORK/warnings" | col -b; }
WORK=$(mktemp -d /tmp/updraft-man.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

GAME_PAGE=$(render "$SRC/game/packaging/updraft.6")
[ -s "$WORK/warnings" ] && { echo "FAIL: updraft.6: $(cat "$WORK/warnings")"; FAILED=1; }
SERVER_PAGE=$(render "$SRC/server/packaging/scoreserver.8")
[ -s "$WORK/warnings" ] && { echo "FAIL: scoreserver.8: $(cat "$WORK/warnings")"; FAILED=1; }

for opt in $(env -u DISPLAY "$GAME" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$opt" <<<"$GAME_PAGE" && echo "ok:   updraft.6 names $opt" || { echo "FAIL: updraft.6 lacks $opt"; FAILED=1; }
done
SERVER_HELP=$("$SERVER" --help 2>&1)
for opt in $(grep -o -- '--[a-z-]*' <<<"$SERVER_PAGE" | sort -u); do
  grep -q -- "$opt" <<<"$SERVER_HELP" && echo "ok:   scoreserver --help has $opt" ||
    { echo "FAIL: scoreserver.8 names $opt, which scoreserver --help does not know"; FAILED=1; }
done
exit $FAILED
