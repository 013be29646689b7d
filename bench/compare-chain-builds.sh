#!/usr/bin/env bash
# Two builds of ferrox_bench side by side: rounds interleaved (so both meet the same machine),
# the median ns per stereo frame of each case, and the ratio. For before/after figures.
#
#   bench/compare-chain-builds.sh BEFORE AFTER [ROUNDS] [FILTER]
#   e.g. bench/compare-chain-builds.sh /tmp/ferrox_bench.old build/bench/ferrox_bench 7
set -euo pipefail
before=$1
after=$2
rounds=${3:-7}
filter=${4:-'ferrox/(defaults|six_active)/(32|256|1024)$'}
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT

for _ in $(seq "$rounds"); do
    for build in before after; do
        binary=$before
        [ "$build" = after ] && binary=$after
        # The ns/frame column, wherever it is (older builds print it with an "s" after it).
        "$binary" --benchmark_filter="$filter" --benchmark_min_time=0.4 --benchmark_format=csv 2>/dev/null |
            awk -F, -v build="$build" '
                /^name,/ { for (i = 1; i <= NF; ++i) if ($i ~ /ns\/frame/) column = i; next }
                /^"/ && column { value = $column; sub(/s$/, "", value); gsub(/"/, "", $1); print build, $1, value }'
    done
done > "$runs"

printf '| case | before ns/frame | after ns/frame | after/before |\n|---|---|---|---|\n'
awk '
    function median(list,    n, values, i, j, t) {
        n = split(list, values, " ")
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
        return values[int((n + 1) / 2)]
    }
    { seen[$2] = 1; times[$1, $2] = times[$1, $2] " " $3; if (!($2 in order)) { order[$2] = ++count; names[count] = $2 } }
    END {
        for (k = 1; k <= count; ++k) {
            b = median(times["before", names[k]]); a = median(times["after", names[k]])
            printf "| %s | %.2f | %.2f | %.3f |\n", names[k], b, a, a / b
        }
    }' "$runs"
