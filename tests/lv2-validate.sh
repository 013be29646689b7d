#!/usr/bin/env bash
# An LV2 bundle's Turtle against the LV2 schemas, by lv2-dev's lv2_validate: no error and no
# warning, or the bundle's own lines are printed.
#
#   tests/lv2-validate.sh BUNDLE.lv2
set -euo pipefail
bundle=$1
command -v lv2_validate > /dev/null || { echo "lv2_validate (Debian's lv2-dev) is not installed"; exit 1; }

report=$(lv2_validate "$bundle"/*.ttl 2>&1) || true
summary=$(grep -E '^Found [0-9]+ errors' <<< "$report" || true)
problems=$(grep -E '(error|warning):' <<< "$report" || true)
if [ "$summary" != "${summary#Found 0 errors}" ] && [ -z "$problems" ]; then
    echo "lv2_validate: $summary"
    exit 0
fi
echo "lv2_validate: ${summary:-no summary}"
echo "$problems"
exit 1
