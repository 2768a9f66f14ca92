#!/bin/bash
# Budget benchmarks of two or more builds, taking turns round by round so that the host's changing
# load falls on all of them alike; each benchmark in a process of its own. Prints, per benchmark and
# figure, each build's median and range (bench/budget/summary.py).
#
#   bench/budget/rounds.sh OUT ROUNDS 'name=build/dir name=build/dir ...' Benchmark...
#   e.g. bench/budget/rounds.sh /tmp/ab 6 'before=../old/build/rel after=build/rel' BudgetWindow BudgetHeadless
#
# CORES (default 12-14) are the cores everything runs on: the game, llvmpipe's LP_NUM_THREADS
# rasteriser threads (one per core) and Xvfb.
set -euo pipefail
if [ $# -lt 4 ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
out=$1 rounds=$2 builds=$3
shift 3
cores=${CORES:-12-14}
threads=$(( $(taskset -c "$cores" nproc) ))
mkdir -p "$out"
for r in $(seq 1 "$rounds"); do
  for bench in "$@"; do
    for nb in $builds; do
      name=${nb%%=*} dir=${nb#*=}
      file=$out/$name.$bench.$r.txt
      case $bench in
        *Headless*)
          SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy taskset -c "$cores" \
            "$dir/bench/stage_bench" --benchmark_filter="$bench/" > "$file" 2>&1 ;;
        *)
          SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=$threads taskset -c "$cores" \
            xvfb-run -a -s "-screen 0 1920x1080x24" "$dir/bench/stage_bench" --benchmark_filter="$bench/" > "$file" 2>&1 ;;
      esac
    done
  done
done
python3 "$(dirname "$0")/summary.py" "$out"
