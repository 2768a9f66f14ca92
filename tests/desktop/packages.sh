#!/usr/bin/env bash
# The two .deb packages as a packager builds and checks them: cpack makes them from the build
# folder; each must hold its files (and not the other's); the game's package unpacked into a
# scratch root (dpkg -x) starts from there and answers --version with no display; the desktop
# entry and the AppStream metainfo pass their validators.
#   packages.sh BUILD_DIR [ARCHITECTURE [RUNNER]]
# ARCHITECTURE: the packages' Debian architecture (default: this machine's); RUNNER: a command that
# runs the packaged game (an emulator, for another CPU's packages).
set -uo pipefail
BUILD=$1
WANT_ARCH=${2:-$(dpkg --print-architecture)}
RUN=${3:-}
WORK=$(mktemp -d /tmp/updraft-deb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
ok() { echo "ok:   $*"; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
GAME_DEB=$(ls "$WORK"/out/updraft_*.deb 2>/dev/null | head -n 1)
SERVER_DEB=$(ls "$WORK"/out/updraft-scoreserver_*.deb 2>/dev/null | head -n 1)
[ -n "$GAME_DEB" ] && [ -n "$SERVER_DEB" ] || { ls "$WORK/out"; echo "FAIL: two packages wanted"; exit 1; }
ok "built $(basename "$GAME_DEB") and $(basename "$SERVER_DEB")"

# Each package's file list (paths without the leading ./) and control fields.
dpkg-deb -c "$GAME_DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/game.files"
dpkg-deb -c "$SERVER_DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/server.files"
has() {  # list, path
  grep -qx -- "$2" "$WORK/$1.files" && ok "$1 has $2" || fail "$1 lacks $2"
}
lacks() {
  grep -q -- "$2" "$WORK/$1.files" && fail "$1 holds $2" || ok "$1 holds no $2"
}
ID=org.updraft.Updraft
has game /usr/bin/updraft
has game /usr/share/updraft/assets/image/bg.jpg
has game /usr/share/updraft/assets/image/icon.png
has game /usr/share/updraft/assets/script/bitmapfont/arial.json
has game /usr/share/applications/$ID.desktop
has game /usr/share/metainfo/$ID.metainfo.xml
for n in 16 24 32 48 64 128 256 512; do has game /usr/share/icons/hicolor/${n}x${n}/apps/$ID.png; done
has game /usr/share/man/man6/updraft.6.gz
lacks game scoreserver
has server /usr/bin/scoreserver
has server /usr/share/man/man8/scoreserver.8.gz
has server /usr/lib/systemd/system/scoreserver.service
lacks server /usr/bin/updraft
lacks server /usr/share/updraft

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$GAME_DEB" "$SERVER_DEB"; do
  name=$(field "$deb" Package)
  [ "$(field "$deb" Architecture)" = "$WANT_ARCH" ] && ok "$name: architecture $WANT_ARCH" ||
    fail "$name: architecture $(field "$deb" Architecture)"
  [ -n "$(field "$deb" Depends)" ] && ok "$name depends on: $(field "$deb" Depends)" || fail "$name declares no dependencies"
done
case "$(field "$GAME_DEB" Depends)" in *libsdl2-2.0-0*libcurl4*) ;; *) fail "the game does not depend on SDL and curl" ;; esac
# Listed into a file first: with pipefail, grep -q leaving early would make tar's next write fail
# and the whole pipeline with it.
dpkg-deb --ctrl-tarfile "$SERVER_DEB" | tar -t >"$WORK/server.control"
grep -q postinst "$WORK/server.control" && ok "server has a postinst" || fail "server has no postinst"

# The unit runs the server as its own user with its database under /var/lib.
mkdir -p "$WORK/server"
dpkg-deb -x "$SERVER_DEB" "$WORK/server"
UNIT="$WORK/server/usr/lib/systemd/system/scoreserver.service"
for line in "User=scoreserver" "DynamicUser=yes" "StateDirectory=scoreserver" "ExecStart=/usr/bin/scoreserver" "sqlite:/var/lib/scoreserver/"; do
  grep -q -- "$line" "$UNIT" && ok "unit: $line" || fail "unit lacks $line"
done

# The game unpacked into a scratch root starts from there (assets beside its binary) without a display.
mkdir -p "$WORK/root"
dpkg-deb -x "$GAME_DEB" "$WORK/root"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$WORK" timeout 10 $RUN "$WORK/root/usr/bin/updraft" --version 2>&1)
rc=$?
[ $rc -eq 0 ] && [ "$out" = "updraft 1.1" ] && ok "unpacked updraft --version: $out" || fail "unpacked updraft --version: exit $rc, '$out'"

# The desktop files as installed.
desktop-file-validate "$WORK/root/usr/share/applications/$ID.desktop" && ok "desktop-file-validate" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$WORK/root/usr/share/metainfo/$ID.metainfo.xml" && ok "appstreamcli validate" ||
  fail "appstreamcli validate"
grep -q "^Icon=$ID$" "$WORK/root/usr/share/applications/$ID.desktop" && ok "the entry names the icon" ||
  fail "the entry names no Icon=$ID"
exit $FAILED
