#!/usr/bin/env bash
# Runs the benchmark programs of the optimised tree build/ (every program of bench/, or the ones
# named, as "race_tick" or "bench_race_tick") and prints one table of their figures: each ratio line
# a program prints, its target as the program prints it, and whether it was held. The last line is
# "N held, M missed, K did not run": N and M count figures with a target, K the programs that were
# not built, failed or ran out of time, and the figures they could not measure.
#   scripts/bench.sh [--tree DIR] [--cpus LIST] [--timeout SECONDS] [--once] [name...]
# --cpus pins every program to those cores (taskset, e.g. 0-1); --timeout ends a program that runs
# longer (default 600 s); --once is the set-up check: each program makes its fixtures and runs every
# benchmark for one iteration (ZV_BENCH_ONCE=1), so its figures mean nothing and only its status
# counts. Each program's whole output is kept in <tree>/bench-output/<name>.txt (bench-output-once/
# with --once). Build the programs first: `cmake --build build --target benches`. Status 1 when a
# program did not run.
set -uo pipefail
cd "$(dirname "$0")/.."
tree=build
cpus=""
timeout=600
once=0
names=()
while (($#)); do
    case "$1" in
        --tree) tree=${2:?}; shift 2 ;;
        --cpus) cpus=${2:?}; shift 2 ;;
        --timeout) timeout=${2:?}; shift 2 ;;
        --once) once=1; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "bench: unknown option '$1'" >&2; exit 2 ;;
        *) names+=("${1#bench_}"); shift ;;
    esac
done
[[ "$timeout" =~ ^[1-9][0-9]*$ ]] || { echo "bench: the timeout is a number of seconds, not '$timeout'" >&2; exit 2; }
if ((${#names[@]} == 0)); then
    for source in bench/*.cpp; do
        names+=("$(basename "$source" .cpp)")
    done
fi
for name in "${names[@]}"; do
    [[ -f "bench/$name.cpp" ]] || { echo "bench: no benchmark program '$name' in bench/" >&2; exit 2; }
done
pin=()
[[ -n "$cpus" ]] && pin=(taskset -c "$cpus")
outputs="$tree/bench-output"
((once)) && outputs+="-once"
mkdir -p "$outputs"
export ZV_BENCH_ONCE=$once

# One row per figure: program, line, figure, target, verdict; tab-separated.
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for name in "${names[@]}"; do
    program="$tree/bench_$name"
    output="$outputs/$name.txt"
    if [[ ! -x "$program" ]]; then
        printf '%s\t-\t-\t-\tdid not run (not built)\n' "$name" >>"$rows"
        continue
    fi
    echo "bench: $name" >&2
    start=$(date +%s)
    timeout --kill-after=10 "$timeout" "${pin[@]}" "$program" --benchmark_color=false >"$output" 2>&1
    status=$?
    seconds=$(($(date +%s) - start))
    # The ratio lines: "  label: figure ...; target at most 1.3x, held" or "...; no target".
    awk -v name="$name" '
        /; target (at most|at least) [0-9.]+(x|%), [a-z ]+$|; no target$/ {
            line = $0
            sub(/^ +/, "", line)
            split(line, parts, "; ")
            tail = parts[length(parts)]
            head = substr(line, 1, length(line) - length(tail) - 2)
            # The label may hold ": " itself; the figure is what follows the first ": " that a
            # number or "not measured" follows.
            if (!match(head, /: +([0-9][0-9.]*(x|%) |not (measured|comparable))/)) next
            label = substr(head, 1, RSTART - 1)
            figure = substr(head, RSTART + 2)
            sub(/^ +/, "", figure)
            sub(/ \(.*$/, "", figure)
            if (tail == "no target") { target = "-"; verdict = "no target" }
            else {
                at = index(tail, ", ")
                target = substr(tail, 8, at - 8)
                verdict = substr(tail, at + 2)
            }
            if (figure ~ /^not (measured|comparable)/) verdict = "not measured"
            printf "%s\t%s\t%s\t%s\t%s\n", name, label, figure, target, verdict
            found = 1
        }
        END { if (!found) exit 1 }' "$output" >>"$rows"
    found=$?
    # A program that did not run shows why, beside its name.
    if ((status != 0)); then
        echo "bench: the last lines of $name's output ($output):" >&2
        tail -n 12 "$output" | sed "s/^/bench: $name: /" >&2
    fi
    if ((status == 124 || status == 137)); then
        printf '%s\t-\t-\t-\tdid not run (no end within %s s)\n' "$name" "$timeout" >>"$rows"
    elif ((status != 0)); then
        reason=$(grep -v '^\s*$' "$output" | tail -1 | cut -c1-80)
        printf '%s\t-\t-\t-\tdid not run (status %s: %s)\n' "$name" "$status" "$reason" >>"$rows"
    elif ((found != 0)); then
        printf '%s\t-\t-\t-\tran, prints no ratio line\n' "$name" >>"$rows"
    fi
    echo "bench: $name ended with status $status after $seconds s" >&2
done

awk -F'\t' '
    { for (i = 1; i <= 5; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    $5 == "held" { ++held }
    $5 == "missed" { ++missed }
    $5 ~ /^did not run|^not measured/ { ++failed }
    $5 == "no target" { ++untargeted }
    END {
        split("program line figure target verdict", title, " ")
        for (i = 1; i <= 5; ++i) if (length(title[i]) > width[i]) width[i] = length(title[i])
        for (i = 1; i < 5; ++i) printf "%-*s  ", width[i], title[i]
        print title[5]
        for (r = 1; r <= NR; ++r) {
            for (i = 1; i < 5; ++i) printf "%-*s  ", width[i], cell[r, i]
            print cell[r, 5]
        }
        printf "%d figures without a target\n", untargeted
        printf "%d held, %d missed, %d did not run\n", held, missed, failed
        exit failed != 0
    }' "$rows"
