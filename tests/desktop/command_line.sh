#!/usr/bin/env bash
# The real `updraft` as a packager's smoke test runs it: --version and --help print and exit 0 at
# once, with no display at all; a bad option or value exits 2 with the reason on stderr.
#   command_line.sh GAME_BINARY
set -uo pipefail
GAME=$1
FAILED=0
WORK=$(mktemp -d /tmp/updraft-cli.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Runs the game with no display and no SDL driver choice; a game that opened a window or waited
# would be stopped by timeout (exit 124).
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$WORK" timeout 10 "$GAME" "$@" \
    >"$WORK/out" 2>"$WORK/err"
}
expect() {  # what, wanted exit, got exit, wanted text, file
  if [ "$3" -ne "$2" ] || ! grep -qF -- "$4" "$5"; then
    echo "FAIL: $1: exit $3 (wanted $2), $(basename "$5"): $(head -c 300 "$5")"
    FAILED=1
  else
    echo "ok:   $1"
  fi
}

run --version; expect "--version" 0 $? "updraft 1.1" "$WORK/out"
[ -s "$WORK/err" ] && { echo "FAIL: --version wrote to stderr: $(cat "$WORK/err")"; FAILED=1; }
run --help; expect "--help" 0 $? "--server URL" "$WORK/out"
run --bogus; expect "unknown option" 2 $? "unknown option '--bogus'" "$WORK/err"
run --server; expect "--server without an address" 2 $? "needs an address" "$WORK/err"
run --server gopher://x; expect "--server with another scheme" 2 $? "not an http:// or https://" "$WORK/err"
run extra; expect "a stray argument" 2 $? "unexpected argument 'extra'" "$WORK/err"
# Nothing was saved by any of these.
if [ -n "$(find "$WORK" -name '*.json' -print -quit)" ]; then echo "FAIL: a saved file was written"; FAILED=1; fi
exit $FAILED
