#!/usr/bin/env bash
# What automation costs: automated_band2 against six_active at 64 frames, timed in one process
# so both meet the same machine, for each build given; rounds interleaved, the median ratio
# and every round's. The machine's own drift between runs cancels out of a same-run ratio.
#
#   bench/automation-ratio.sh [ROUNDS] BENCH...
#   e.g. bench/automation-ratio.sh 9 /tmp/ferrox_bench.old build/bench/ferrox_bench
set -euo pipefail
rounds=9
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
    rounds=$1
    shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [ROUNDS] BENCH..." >&2; exit 2; }
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT

for _ in $(seq "$rounds"); do
    for binary in "$@"; do
        "$binary" --benchmark_filter='ferrox/(six_active|automated_band2)/64$' --benchmark_min_time=0.5 \
            --benchmark_format=csv 2>/dev/null |
            awk -F, -v binary="$binary" '
                /^name,/ { for (i = 1; i <= NF; ++i) if ($i == "cpu_time") column = i; next }
                /six_active/ { still = $column }
                /automated_band2/ { moving = $column }
                END { printf "%s %.3f\n", binary, moving / still }'
    done
done > "$runs"

printf '| build | median automated/static at 64 | rounds, sorted |\n|---|---|---|\n'
for binary in "$@"; do
    awk -v binary="$binary" '$1 == binary { print $2 }' "$runs" | sort -n |
        awk -v binary="$binary" '{ v[NR] = $1; all = all " " $1 } END { printf "| %s | %.3f |%s |\n", binary, v[int((NR + 1) / 2)], all }'
done
