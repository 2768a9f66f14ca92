#!/usr/bin/env bash
# scripts/check-layers on small made-up trees: each case is a set of files with one include line
# and whether the check must pass. Then the real game/ tree, which must pass.
set -uo pipefail
check=$1
game=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# name | expected (pass/fail) | file:included header pairs, separated by spaces
cases=(
  "downward include|pass|play/a.cpp:shell/b.h shell/b.h:"
  "own folder|pass|menu/a.cpp:menu/b.h menu/b.h:"
  "other tree's header|pass|shell/a.cpp:stage/app.h"
  "top file includes anything|pass|main.cpp:menu/a.h menu/a.h:"
  "upward include|fail|shell/a.cpp:input/b.h input/b.h:"
  "sibling include|fail|menu/a.cpp:play/b.h play/b.h:"
  "folder not in the order|fail|extras/a.cpp:shell/b.h shell/b.h:"
  "header from the top|fail|shell/a.cpp:startup.h startup.h:"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name expected files <<<"$c"
  tree="$work/${name// /_}"
  mkdir -p "$tree"
  for pair in $files; do
    file=${pair%%:*}
    header=${pair#*:}
    mkdir -p "$(dirname "$tree/$file")"
    if [ -n "$header" ]; then echo "#include \"$header\"" >"$tree/$file"; else : >"$tree/$file"; fi
  done
  if bash "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $name: expected $expected, got $got" >&2
    failures=$((failures + 1))
  fi
done

bash "$check" "$game" || failures=$((failures + 1))
[ $failures -eq 0 ]
