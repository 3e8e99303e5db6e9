#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DZV_SANITIZE=ON -DZV_TESTS=ON -DZV_BENCH=OFF >/dev/null
cmake --build build-test -j "$jobs"
status=0
ctest --test-dir build-test --output-on-failure -j "$jobs" || status=$?
if [ "$status" -ne 0 ]; then
    # The failures again, last, so that a short tail of the output still names them.
    echo "== what failed (from build-test/Testing/Temporary/LastTest.log)"
    grep -E '^\[  FAILED  \]|^[^ ]*(Test|test)[^ ]*\.cpp:[0-9]+: Failure|^SUMMARY: |^==[0-9]+==ERROR: |Failure$' \
        build-test/Testing/Temporary/LastTest.log | sort -u | head -60 || true
    # The first failure's message, last of all: a short tail of the output shows why, not only where.
    echo "== the first failure's message"
    awk '/:[0-9]+: Failure$/ { shown = 1 } shown && printed < 30 { print; ++printed }' \
        build-test/Testing/Temporary/LastTest.log || true
    exit "$status"
fi
