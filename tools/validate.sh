#!/usr/bin/env bash
# Runs a prebuilt plug-in validator from ../shared/tools on a built bundle and passes only on
# the result expected today. Exit 77 (CTest's "skipped") where the validator is not present:
# a user's machine does not have them.
#
#   tools/validate.sh vst3-validator BUNDLE.vst3
#   tools/validate.sh pluginval BUNDLE.vst3|BUNDLE.lv2
set -uo pipefail
cd "$(dirname "$0")/.."
tool=$1
bundle=$2
validator=../shared/tools/$tool

if [ ! -x "$validator" ]; then
    echo "skipped: $validator is not here (it comes with the developers' shared tools)"
    exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT

case "$tool" in
    vst3-validator)
        "$validator" -e "$bundle" > "$log" 2>&1
        result=$(grep -E '^Result:' "$log")
        # Which tests failed: the "===Name ===" heading last seen before each failure.
        failed=$(awk '/^Info:  ===/ { name = $0; sub(/^Info:  ===/, "", name); sub(/ *=+$/, "", name) }
                      /Failed\]$/ { print name }' "$log" | sort -u | paste -sd ';')
        echo "$result; failed: ${failed:-none}"
        # The design's single unnamed program fails "Scan Programs", and only that.
        if [[ "$result" =~ ", 1 tests failed" ]] && [ "$failed" = "Scan Programs" ]; then
            exit 0
        fi
        tail -n 40 "$log"
        exit 1
        ;;
    pluginval)
        if ! command -v xvfb-run > /dev/null; then
            echo "pluginval needs xvfb-run (package xvfb) for its editor tests"
            exit 1
        fi
        out=$(mktemp -d)
        # A home of its own and empty system folders, so JUCE's LV2 host never prefers a per-user
        # or an installed copy with the same URI.
        HOME=$(mktemp -d) tools/without-installed-plugins.sh xvfb-run -a -s "-screen 0 1920x1080x24" "$validator" --strictness-level 10 \
            --output-dir "$out" --validate "$bundle" > "$log" 2>&1
        status=$?
        grep -E "SUCCESS|FAILED|!!!" "$log" | head -n 5
        if [ $status -eq 0 ] && grep -q "SUCCESS" "$log" && ! grep -q "FAILED" "$log"; then
            exit 0
        fi
        tail -n 60 "$log"
        exit 1
        ;;
    *)
        echo "unknown validator $tool"
        exit 2
        ;;
esac
