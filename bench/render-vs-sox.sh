#!/usr/bin/env bash
# ferrox-render next to SoX on the same files and the same kind of chain (a high-pass, four
# bells, a low-pass): wall time and peak resident memory for each, medians of ROUNDS runs, in
# one run. The 1-minute and 60-minute files show whether memory depends on the length.
#
#   bench/render-vs-sox.sh [RENDER] [ROUNDS]     RENDER defaults to build/tools/ferrox-render
set -euo pipefail
cd "$(dirname "$0")/.."
render=$(realpath "${1:-build/tools/ferrox-render}")
rounds=${2:-3}

for tool in sox /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "installing sox and time"; apt-get update -qq; apt-get install -y -qq sox time >/dev/null; break; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for minutes in 1 10 60; do
    sox -n -r 48000 -b 24 -c 2 "$work/in-$minutes.wav" synth $((minutes * 60)) pinknoise vol 0.3
done

ferrox_chain=(--set hpCutoffID=40 --set filter1GainID=6 --set filter2GainID=6 --set filter3GainID=6 --set filter4GainID=6
              --set lpCutoffID=18000)
# Same corners and gains; SoX's equalizer width is in octaves, about what Q 0.3 gives.
sox_chain=(highpass 40 equalizer 80 3.3o +6 equalizer 500 3.3o +6 equalizer 2000 3.3o +6 equalizer 10000 3.3o +6 lowpass 18000)

# Prints "seconds kilobytes" for one run.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-34s %10s %12s\n' "job" "seconds" "peak MB"
for minutes in 1 10 60; do
    in="$work/in-$minutes.wav"
    for tool in ferrox sox; do
        : > "$work/runs"
        for _ in $(seq "$rounds"); do
            if [ "$tool" = ferrox ]; then
                measure "$render" "$in" "$work/out.wav" "${ferrox_chain[@]}" >> "$work/runs"
            else
                measure sox "$in" -e floating-point -b 32 "$work/out.wav" "${sox_chain[@]}" >> "$work/runs"
            fi
            rm -f "$work/out.wav"
        done
        seconds=$(cut -d' ' -f1 "$work/runs" | median)
        mb=$(cut -d' ' -f2 "$work/runs" | median | awk '{ printf "%.1f", $1 / 1024 }')
        printf '%-34s %10s %12s\n' "$tool, $minutes min stereo 24-bit" "$seconds" "$mb"
        echo "$tool $minutes $seconds $mb" >> "$work/table"
    done
done

awk '$1 == "ferrox" { f[$2] = $3 } $1 == "sox" { s[$2] = $3 } END { for (m in f) if (s[m] > 0) printf "ferrox / sox time, %s min: %.2f\n", m, f[m] / s[m] }' "$work/table" | sort -n -k5
