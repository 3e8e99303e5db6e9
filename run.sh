#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree build/ (with the data packs in build/data/) and
# runs the game from game/, where the engine's "../build/data/" paths resolve. Without menus the
# game plays the bundled replay of the sample track, prints "Race result: ..." and exits 0 (1 when
# the run gives no result). Arguments pass through to zorvan; ZORVAN_MAX_FRAMES=n stops it by
# itself after n frames.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DZV_SANITIZE=OFF -DZV_TESTS=OFF -DZV_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
cd game
exec ../build/Source/zorvan "$@"
