#!/usr/bin/env bash
# Measures a cold build of one tree and the run that follows it, on a given number of cores, with
# ccache off. It deletes the tree first.
#   scripts/build-time.sh [--build-only] [build-test|build] [cores] [first core]
# build-test (the default) is the sanitizer tree of ./test.sh, followed by every test; build is the
# optimised tree of ./run.sh, followed by the game's run on the sample data. cores defaults to 2;
# the build and the run are pinned with taskset to that many cores from the first core given
# (default 0), so that two trees can be timed side by side on separate cores.
# With --build-only the run is left out. Prints the wall time of each phase, the build steps' time
# by target and the twenty slowest build steps from .ninja_log.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [[ "${1:-}" == --build-only ]]; then
  build_only=1
  shift
fi
tree=${1:-build-test}
cores=${2:-2}
first=${3:-0}
case "$tree" in
  build-test) options=(-DZV_SANITIZE=ON -DZV_TESTS=ON -DZV_BENCH=OFF) ;;
  build) options=(-DZV_SANITIZE=OFF -DZV_TESTS=OFF -DZV_BENCH=ON) ;;
  *) echo "build-time: the tree is build-test or build, not '$tree'" >&2; exit 2 ;;
esac
[[ "$cores" =~ ^[1-9][0-9]*$ && "$first" =~ ^[0-9]+$ ]] || { echo "build-time: cores must be a positive number, the first core a number" >&2; exit 2; }
pin=(taskset -c "$first-$(( first + cores - 1 ))")
export CCACHE_DISABLE=1

bash scripts/setup.sh
rm -rf "$tree"
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { s = b - a; printf "%dm%04.1fs (%.0f s)", s / 60, s - 60 * int(s / 60), s }'; }

load0=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(now)
"${pin[@]}" cmake -S . -B "$tree" -G Ninja "${options[@]}" >/dev/null
t1=$(now)
"${pin[@]}" cmake --build "$tree" -j "$cores"
t2=$(now)
status=0
if ((build_only)); then
  run="no run"
elif [ "$tree" = build-test ]; then
  "${pin[@]}" ctest --test-dir "$tree" --output-on-failure -j "$cores" || status=$?
  run="tests"
else
  docs=$(mktemp -d)
  (cd game && ZORVAN_DOCUMENTS="$docs" "${pin[@]}" ../build/Source/zorvan) || status=$?
  rm -rf "$docs"
  run="game run"
fi
t3=$(now)

echo
echo "== $tree on cores $first-$(( first + cores - 1 )), ccache off (load average before: $load0, after: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "configure  $(elapsed "$t0" "$t1")"
echo "build      $(elapsed "$t1" "$t2")"
echo "$run $(printf '%*s' $(( 10 - ${#run} )) '')$(elapsed "$t2" "$t3")"
echo "total      $(elapsed "$t0" "$t3")"
awk -F'\t' 'NR > 1 && !seen[$5]++ { s += $2 - $1 } END { printf "build steps together: %.0f s\n", s / 1000 }' "$tree/.ninja_log"
echo
echo "== the build steps' time by target (seconds; compiles by their target, the rest as links and data)"
awk -F'\t' 'NR > 1 && !seen[$5]++ {
    key = "links and data"
    n = split($4, part, "/")
    for (i = 1; i <= n; ++i) if (part[i] ~ /\.dir$/) { key = part[i]; sub(/\.dir$/, "", key); break }
    s[key] += ($2 - $1) / 1000
  } END { for (k in s) printf "%8.1f  %s\n", s[k], k }' "$tree/.ninja_log" | sort -rn | head -15
echo
echo "== the twenty slowest build steps (seconds, output)"
# .ninja_log: start ms, end ms, mtime, output, hash; a step with several outputs is listed once.
awk -F'\t' 'NR > 1 && !seen[$5]++ { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$tree/.ninja_log" |
  sort -rn | head -20
exit "$status"
