#!/usr/bin/env bash
# Instructions of the play scene's update step (no drawing) in the fall effect after the good test
# player has climbed 10, 1,000 and 10,000 levels, counted under valgrind on this machine's CPU:
#   bash bench/instructions/levels.sh [BUILD] [LEVELS...]
# Default build/rel (configured and built here if missing). The climb runs uninstrumented
# (--instr-atstart=no; the program starts the instrumentation after it), so the 10,000 levels take
# a few minutes. Prints per level count: the first step, then the mean of 20 steps after it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build/rel}
shift || true
LEVELS=("$@")
[ ${#LEVELS[@]} -gt 0 ] || LEVELS=(10 1000 10000)
if [ ! -x "$BUILD/bench/instructions/updraft_counted" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD" --target updraft_counted
fi
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
STEPS=20
printf '%8s %14s %14s\n' levels "first step" "a step"
for n in "${LEVELS[@]}"; do
  rm -f "$WORK"/cg.out*
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$WORK/cg.out" \
    --toggle-collect=updraftCountedRegion --dump-after=updraftCountedRegion \
    "$BUILD/bench/instructions/updraft_counted" update "$STEPS" "$n" >"$WORK/out" 2>"$WORK/err"
  counts=($(for f in $(ls "$WORK"/cg.out.* | sort -t. -k3 -n); do grep '^totals:' "$f" | cut -d' ' -f2; done))
  printf '%8s %14s %14s\n' "$n" "${counts[0]}" "$((counts[1] / STEPS))"
done
