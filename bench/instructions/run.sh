#!/usr/bin/env bash
# Instructions and memory of the start-up (to the menu) and of the busiest frame, counted (not
# timed) on this machine's CPU under valgrind and on arm64 under qemu:
#   bash bench/instructions/run.sh [HOST_BUILD] [ARM64_BUILD]
# Defaults: build/rel (configured and built here if missing) and build/cross-arm64 (from
# `bash scripts/cross arm64`). A frame is the mean of 20 frames that follow a first one, so the
# first frame's one-off work is shown apart. qemu logs every executed block into a pipe read by
# qemu_log_count; the start-up takes a few minutes that way.
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST=${1:-build/rel}
ARM=${2:-build/cross-arm64}
if [ ! -x "$HOST/bench/instructions/updraft_counted" ] || [ ! -x "$HOST/bench/instructions/qemu_log_count" ]; then
  cmake -S . -B "$HOST" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$HOST" --target updraft_counted qemu_log_count
fi
[ -x "$ARM/bench/instructions/updraft_counted" ] || { echo "no arm64 build in $ARM: run bash scripts/cross arm64" >&2; exit 1; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Each prints one line per counted region: its instruction count. Then the program's own line.
# x86-64: callgrind counts inside updraftCountedRegion only, on the thread that enters it, with a
# profile written after each region.
x86() {
  rm -f "$WORK"/cg.out*
  valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" --toggle-collect=updraftCountedRegion \
    --dump-after=updraftCountedRegion "$HOST/bench/instructions/updraft_counted" "$@" >"$WORK/out" 2>"$WORK/err"
  for f in $(ls "$WORK"/cg.out.* | sort -t. -k3 -n); do grep '^totals:' "$f" | cut -d' ' -f2; done
  cat "$WORK/out"
}
# arm64: qemu's log of every block run, read through a pipe by qemu_log_count.
arm() {
  rm -f "$WORK/fifo"; mkfifo "$WORK/fifo"
  "$HOST/bench/instructions/qemu_log_count" <"$WORK/fifo" >"$WORK/count" &
  local counter=$!
  qemu-aarch64-static -d in_asm,exec,nochain -D "$WORK/fifo" "$ARM/bench/instructions/updraft_counted" "$@" >"$WORK/out"
  wait "$counter"
  cut -d' ' -f1 "$WORK/count"
  cat "$WORK/out"
}

FRAMES=20
printf '%-8s %16s %14s %14s %20s\n' cpu start-up "first frame" "a frame" "heap: menu / play"
for cpu in x86-64 arm64; do
  run=x86; [ "$cpu" = arm64 ] && run=arm
  load=$($run load); frames=$($run frame $FRAMES)
  heapLoad=$(echo "$load" | grep -o 'heapAfterKiB [0-9]*' | grep -o '[0-9]*')
  heapPlay=$(echo "$frames" | grep -o 'heapAfterKiB [0-9]*' | grep -o '[0-9]*')
  printf '%-8s %16s %14s %14s %20s\n' "$cpu" "$(echo "$load" | sed -n 1p)" "$(echo "$frames" | sed -n 1p)" \
    "$(( $(echo "$frames" | sed -n 2p) / FRAMES ))" "$((heapLoad / 1024)) MiB / $((heapPlay / 1024)) MiB"
done
