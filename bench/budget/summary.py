#!/usr/bin/env python3
"""Medians and ranges of the budget benchmarks' counters in a folder of runs made by rounds.sh
(files NAME.BENCHMARK.ROUND.txt): one line per benchmark and figure, the builds side by side."""
import collections
import glob
import os
import re
import statistics
import sys

FIGURES = ['cpuUsMean', 'cpuUsMedian', 'stepCpuUsMean', 'drawCpuUsMean', 'processCpuUsMean', 'fps',
           'drawCallsMax', 'peakLessDriverMiB', 'loadMs']


def number(text):
    return float(text[:-1]) * 1000 if text.endswith('k') else float(text)


def main(folder):
    runs = collections.defaultdict(lambda: collections.defaultdict(list))
    for path in sorted(glob.glob(os.path.join(folder, '*.txt'))):
        parts = os.path.basename(path).split('.')
        if len(parts) != 4:
            continue
        name, bench = parts[0], parts[1]
        text = open(path, errors='replace').read()
        for figure in FIGURES:
            m = re.search(r'\b' + figure + r'=([0-9.]+k?)', text)
            if m:
                runs[(bench, figure)][name].append(number(m.group(1)))
    for (bench, figure), by_build in sorted(runs.items()):
        cells = [f'{n}: {statistics.median(v):9.1f} ({min(v):.0f}-{max(v):.0f}) n={len(v)}'
                 for n, v in sorted(by_build.items())]
        print(f'{bench:26s} {figure:18s} ' + '   '.join(cells))


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: summary.py FOLDER')
    main(sys.argv[1])
