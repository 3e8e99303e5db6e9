#!/usr/bin/env bash
# Builds the thread-heavy test executables with ThreadSanitizer in their own tree, build-tsan/, and
# runs them; any race report fails the run. Run it before touching threads.
#   scripts/tsan.sh [jobs]
# Suppressions (scripts/tsan.supp) name third-party libraries only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
suites=(kz_thread kz_io kz_file kz_network kz_mp vx_platform vx_sdk vx_http vx_transport)

bash scripts/setup.sh
cmake -S . -B build-tsan -G Ninja -DZV_TSAN=ON -DZV_TESTS=ON -DZV_BENCH=OFF >/dev/null
targets=()
for suite in "${suites[@]}"; do targets+=("test_$suite"); done
cmake --build build-tsan -j "$jobs" --target "${targets[@]}" vx_station_peer

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# The ThreadSanitizer runtime needs the address space laid out as it expects; newer kernels randomise
# more of it than this runtime handles, so run without that randomisation where possible.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
regex=$(IFS='|'; echo "^(${suites[*]})\$")
"${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$regex"
