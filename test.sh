#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DZV_SANITIZE=ON -DZV_TESTS=ON -DZV_BENCH=OFF >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"
