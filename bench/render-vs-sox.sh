#!/usr/bin/env bash
# ferrox-render next to SoX on the same files and the same kind of chain (a high-pass, four
# +6 dB bells, a low-pass): wall time and peak resident memory, medians of ROUNDS runs, all in
# one run. The 1-, 10- and 60-minute files show whether memory depends on the length. Give
# more than one renderer (an older build, say) to compare them in the same run.
#
#   bench/render-vs-sox.sh [ROUNDS] [RENDER ...]    RENDER defaults to build/render/ferrox-render
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
shift || true
renders=("$@")
[ ${#renders[@]} -gt 0 ] || renders=(build/render/ferrox-render)

if ! command -v sox >/dev/null || [ ! -x /usr/bin/time ]; then
    echo "installing sox and time"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sox time >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for minutes in 1 10 60; do
    sox -n -r 48000 -b 24 -c 2 "$work/in-$minutes.wav" synth $((minutes * 60)) pinknoise vol 0.3
done

ferrox_chain=(--set hpCutoffID=40 --set filter1GainID=6 --set filter2GainID=6 --set filter3GainID=6 --set filter4GainID=6
              --set lpCutoffID=18000)
# Same corners and gains; SoX's equalizer width is in octaves, about what Q 0.3 gives.
sox_chain=(highpass 40 equalizer 80 3.3o +6 equalizer 500 3.3o +6 equalizer 2000 3.3o +6 equalizer 10000 3.3o +6 lowpass 18000)

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs one job ROUNDS times; prints "seconds megabytes" (medians).
measure() {
    : > "$work/runs"
    for _ in $(seq "$rounds"); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
        cat "$work/time" >> "$work/runs"
        rm -f "$work/out.wav"
    done
    echo "$(cut -d' ' -f1 "$work/runs" | median) $(cut -d' ' -f2 "$work/runs" | median | awk '{ printf "%.1f", $1 / 1024 }')"
}

printf '%-44s %8s %10s %10s\n' "job" "seconds" "peak MB" "÷ sox"
for minutes in 1 10 60; do
    in="$work/in-$minutes.wav"
    read -r sox_s sox_mb < <(measure sox "$in" -e floating-point -b 32 "$work/out.wav" "${sox_chain[@]}")
    printf '%-44s %8s %10s %10s\n' "sox, $minutes min" "$sox_s" "$sox_mb" "1.00"
    for render in "${renders[@]}"; do
        read -r s mb < <(measure "$render" "$in" "$work/out.wav" "${ferrox_chain[@]}")
        printf '%-44s %8s %10s %10s\n' "$render, $minutes min" "$s" "$mb" "$(awk -v a="$s" -v b="$sox_s" 'BEGIN { printf "%.2f", a / b }')"
    done
done
