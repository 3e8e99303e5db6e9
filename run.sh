#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree build/ and runs the main program. Until the
# game's start-up exists, the main program is the benchmark set of bench/.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DZV_SANITIZE=OFF -DZV_TESTS=OFF -DZV_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
for b in build/bench_*; do
  [ -x "$b" ] || continue
  echo "== ${b#build/}"
  "$b" "$@"
done
