#!/usr/bin/env bash
# A batch on several workers at once, for a build under ThreadSanitizer: the workers share
# nothing but the settings taken before they start, and any race between them fails the run.
#
#   tests/render-batch.sh FERROX-RENDER
set -euo pipefail
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$render" --write-demo "$work/take 1.wav" > /dev/null
for i in 2 3 4; do cp "$work/take 1.wav" "$work/take $i.wav"; done
"$render" --out-dir "$work/mastered" -j 4 --set filter2GainID=3 --set hpCutoffID=40 "$work"/take*.wav
[ "$(ls "$work/mastered" | wc -l)" -eq 4 ] || { echo "expected four renders"; exit 1; }
