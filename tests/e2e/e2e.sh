#!/usr/bin/env bash
# End-to-end run of Updraft as a player meets it, in a real window:
#   Xvfb on a free display; the real scoreserver on 127.0.0.1 on a port the system picks, with a
#   fresh SQLite file; the game pointed at that server with --server (its score requests and its
#   connection check go there) and at an empty folder with --data-dir, so its saved files start
#   from nothing (HOME is a temporary folder too, so nothing reaches the real one). Then, with xdotool: the first-start key
#   configuration, a classic run played to its end, an upload under a name typed on the on-screen
#   keyboard, and the leaderboards of classic mode. Checks the server's daily list over HTTP, the
#   screenshots and the three saved files.
#
#   e2e.sh GAME_BINARY SCORESERVER_BINARY OUT_DIR
#
# Every process it starts is stopped on any exit; a watchdog ends the whole run after 160 s.
# Screenshots and logs are kept in OUT_DIR; the step reached is printed on failure.
set -uo pipefail

GAME=$1
SERVER=$2
OUT=$3
PY=/usr/bin/python3
NAME=QWERTY

rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/updraft-e2e.XXXXXX)
PIDS=()
STEP="start"

cleanup() {
  local rc=$?
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    kill -TERM "${PIDS[i]}" 2>/dev/null || true
  done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    for _ in $(seq 30); do kill -0 "${PIDS[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${PIDS[i]}" 2>/dev/null || true
    wait "${PIDS[i]}" 2>/dev/null || true
  done
  # Keep the saved files for a look afterwards.
  if [ -d "$DOCS" ]; then cp -r "$DOCS" "$OUT/documents" 2>/dev/null || true; fi
  rm -rf "$WORK"
  if [ "$rc" -eq 0 ]; then echo "e2e: PASSED"; else echo "e2e: FAILED in step: $STEP (output in $OUT)"; fi
  exit "$rc"
}
DOCS="$WORK/saved"
trap cleanup EXIT
trap 'echo "e2e: stopped by a signal"; exit 1' INT TERM

step() {
  STEP="$*"
  echo "e2e: [$(date +%T)] $*"
}
fail() {
  echo "e2e: $*" >&2
  exit 1
}

# The watchdog: the whole run stays well inside ctest's limit.
# Its sleep writes nothing, so a leftover sleep never holds ctest's output pipe open.
(
  trap 'kill "$SP" 2>/dev/null; exit 0' TERM
  sleep 160 >/dev/null 2>&1 &
  SP=$!
  wait "$SP" && { echo "e2e: watchdog: out of time" >&2; kill -TERM $$; }
) &
PIDS+=($!)

for tool in Xvfb xdotool import "$PY"; do
  command -v "$tool" >/dev/null || fail "missing tool: $tool (scripts/setup installs it)"
done

# ---- Xvfb on a display it picks itself ----
step "Xvfb"
Xvfb -displayfd 5 -screen 0 1280x720x24 -nolisten tcp 5>"$WORK/display" >"$OUT/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' <"$WORK/display")"
echo "e2e: display $DISPLAY"

# ---- the score server ----
step "scoreserver on 127.0.0.1, a port the system picks"
"$SERVER" --listen "127.0.0.1:0" --db "sqlite:$WORK/scores.db" >"$OUT/scoreserver.log" 2>&1 &
PIDS+=($!)
SERVER_PID=$!
http_get() {
  "$PY" - "$1" <<'EOF'
import sys, urllib.request
try:
    with urllib.request.urlopen(sys.argv[1], timeout=2) as r:
        sys.stdout.write(r.read().decode("utf-8", "replace"))
except Exception as e:
    sys.stderr.write("%s\n" % e)
    sys.exit(1)
EOF
}
PORT=""
for _ in $(seq 100); do
  kill -0 "$SERVER_PID" 2>/dev/null || fail "scoreserver exited: $(tail -n 5 "$OUT/scoreserver.log")"
  PORT=$(grep -o 'listening on 127\.0\.0\.1:[0-9]*' "$OUT/scoreserver.log" | head -n 1 | sed 's/.*://')
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || fail "scoreserver did not say its port"
BASE="http://127.0.0.1:$PORT"
echo "e2e: score server at $BASE"
for _ in $(seq 100); do
  http_get "$BASE/health" >/dev/null 2>&1 && break
  sleep 0.1
done
http_get "$BASE/health" >/dev/null 2>&1 || fail "scoreserver does not answer"

# ---- the game ----
step "game start"
mkdir -p "$WORK/home"  # DOCS does not exist yet: the game makes it
(
  unset SDL_VIDEODRIVER XDG_DATA_HOME
  export HOME="$WORK/home" SDL_AUDIODRIVER=dummy
  exec "$GAME" --windowed --server "$BASE" --data-dir "$DOCS"
) >"$OUT/game.log" 2>&1 &
PIDS+=($!)
GAME_PID=$!

WID=""
for _ in $(seq 100); do
  kill -0 "$GAME_PID" 2>/dev/null || fail "the game exited: $(tail -n 5 "$OUT/game.log")"
  WID=$(xdotool search --onlyvisible --name '^Updraft$' 2>/dev/null | head -n 1)
  [ -n "$WID" ] && break
  sleep 0.1
done
[ -n "$WID" ] || fail "no game window"
xdotool windowfocus "$WID" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$WID")"  # X, Y, WIDTH, HEIGHT
echo "e2e: window $WID at $X,$Y size ${WIDTH}x${HEIGHT}"

alive() { kill -0 "$GAME_PID" 2>/dev/null || fail "the game exited: $(tail -n 5 "$OUT/game.log")"; }
# One press and release of a key (X keysym names), then a pause in seconds.
key() {
  alive
  xdotool key "$1"
  sleep "${2:-0.3}"
}
shot() { import -window root "$OUT/$1.png" 2>>"$OUT/import.log"; }
# Whether the picture shows the game-over panel: the cyan top and bottom borders of its three
# buttons (upload, replay, menu), six lines 330 content units wide at known heights. A platform's
# line can match one of them, never all six.
panel_shown() {
  "$PY" - "$1" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PYEOF'
import sys
from PIL import Image
path, wx, wy, ww, wh = sys.argv[1], *map(int, sys.argv[2:])
im = Image.open(path).convert("RGB")
s = min(ww / 1920, wh / 1080)
ox, oy = wx + (ww - 1920 * s) / 2, wy + (wh - 1080 * s) / 2
def cyan(cx, cy):
    p = im.getpixel((int(ox + cx * s), int(oy + cy * s)))
    return p[0] < 110 and p[1] > 150 and p[2] > 150
xs = range(800, 1120, 4)
def line_near(cy):
    return any(sum(cyan(cx, y) for cx in xs) >= 0.8 * len(xs) for y in range(cy - 6, cy + 7))
sys.exit(0 if all(line_near(cy) for cy in (609, 677, 716, 783, 822, 890)) else 1)
PYEOF
}
wait_file() {  # name, seconds
  for _ in $(seq $(($2 * 10))); do [ -s "$DOCS/$1" ] && return 0; sleep 0.1; done
  return 1
}

# ---- first start: the key-configuration screen ----
step "first-start key configuration"
sleep 3.5  # loading scene (800 ms + loading + 500 ms), then the screen
alive
shot 01_keyconfig_first_start
[ -e "$DOCS/keycontroler.json" ] && fail "keycontroler.json exists before the configuration"
key space       # the first key only starts the sequence
key Up
key Down
key Left
key Right
key Return
key m 0.6       # complete; the new OK key confirms on release
shot 02_keyconfig_complete
key Return 0.6
wait_file keycontroler.json 3 || fail "keycontroler.json was not written by the configuration"

# ---- the menu: classic mode ----
step "menu"
sleep 2.0  # music, intro, key listener after 500 ms
shot 03_menu
key Down 0.4    # the highlight on classic
key Return
step "classic run"
sleep 3.0  # the play scene's intro
shot 04_play
OVER=0
for i in $(seq 40); do
  key Return 1.7   # jump, and wait for its landing or its fall and the panel
  shot 05_play_now
  if panel_shown "$OUT/05_play_now.png"; then OVER=1; echo "e2e: run over after $i jumps"; break; fi
done
[ "$OVER" -eq 1 ] || fail "no game-over panel after 40 jumps"
mv "$OUT/05_play_now.png" "$OUT/05_game_over.png"

# ---- upload under a typed name ----
step "upload: on-screen keyboard"
key Down 0.4    # the first down on the panel chooses upload
key Return 1.0  # the keyboard slides in (400 ms)
for _ in 1 2 3 4 5 6; do  # right walks Q W E R T Y, OK types each
  key Right 0.25
  key Return 0.25
done
shot 06_keyboard
key Up 0.3      # from Y up to SPACE
key Left 0.3    # SPACE to OK in the bottom ring
key Return 1.0
step "upload: the server has the name"
LIST=""
for _ in $(seq 40); do
  LIST=$(http_get "$BASE/api/getphone/getscore2.php?appid=50003&type=1&oldscore=0" 2>/dev/null || true)
  case "$LIST" in *"$NAME#"*) break ;; esac
  sleep 0.2
done
echo "e2e: daily list: $LIST"
case "$LIST" in *"$NAME#"*) ;; *) fail "the daily list has no $NAME" ;; esac
SCORE=$("$PY" -c '
import sys
body, name = sys.argv[1], sys.argv[2]
entries = body.split("*", 1)[1].split("~") if "*" in body else []
for e in entries:
    f = [x for x in e.split("#") if x]
    if f and f[0] == name:
        print(f[-1]); break
' "$LIST" "$NAME")
echo "e2e: uploaded score $SCORE"
wait_file user.json 2 || fail "user.json missing"

# ---- back to the menu and the leaderboards ----
step "replay, pause, menu"
sleep 2.5  # "Upload successful", then the replay
key m 0.8       # pause
shot 07_pause
key Left 2.5    # leave to the menu; its intro and key listener
step "leaderboards"
for _ in 1 2 3 4; do key Down 0.3; done  # classic, speed, time, leaderboards
key Return 0.7
key Down 0.3    # classic on the leaderboards page
key Return 3.0  # probe, three requests, the overlay
shot 08_leaderboard
http_get "$BASE/api/getphone/getscore.php?appid=50003&type=1&oldscore=0" | grep -q "$NAME#" ||
  fail "the all-time list has no $NAME"
# This script never asks for the weekly list or sends a score itself: both in the server's log show
# that the game's requests went to the server named by --server.
for path in sendscore.php getscore3.php; do
  grep -q "$path" "$OUT/scoreserver.log" || fail "the score server never saw the game's $path"
done
key Right 0.6
shot 09_leaderboard_weekly
key Return 0.8  # OK closes the overlay
shot 10_menu_after_overlay

# ---- the saved files ----
step "saved files"
kill -TERM "$GAME_PID" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
"$PY" - "$DOCS" "$NAME" "$SCORE" <<'EOF' || fail "saved files differ"
import json, os, sys
docs, name, score = sys.argv[1], sys.argv[2], sys.argv[3]
def load(f):
    with open(os.path.join(docs, f)) as fh:
        return json.load(fh)
ok = True
def check(what, got, want):
    global ok
    print("e2e: %-40s %-28r %s" % (what, got, "ok" if got == want else "WANTED %r" % (want,)))
    ok &= got == want
keys = load("keycontroler.json")
for k, v in {"kup": "up", "kdown": "down", "kleft": "left", "kright": "right", "kok": "enter", "koption": "m"}.items():
    check("keycontroler.json " + k, keys.get(k), v)
user = load("user.json")
check("user.json name", user.get("name"), name)
setting = load("setting.json")
check("setting.json bestS1 (the uploaded score)", setting.get("bestS1"), int(score))
check("setting.json isSound", setting.get("isSound"), True)
check("setting.json isMusic", setting.get("isMusic"), True)
sys.exit(0 if ok else 1)
EOF
# A sanitizer build reports memory errors and undefined behaviour in the game's log. (Leak reports
# are not counted: on exit the windowed path leaves a few blocks of the system's X and D-Bus
# libraries, outside the game.)
if grep -E "ERROR: AddressSanitizer|runtime error:" "$OUT/game.log" >/dev/null; then
  grep -E -A5 "ERROR: AddressSanitizer|runtime error:" "$OUT/game.log" | head -n 30
  fail "the game's log has sanitizer errors"
fi
step "done"
exit 0
