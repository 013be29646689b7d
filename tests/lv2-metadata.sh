#!/usr/bin/env bash
# A built or installed LV2 bundle as a host's LV2 library (lilv) reads it: the plug-in's name,
# class, author, a mailto: email, its licence, a release's version and 17 parameters with
# their units come through, no empty preset, and no URI in its Turtle is a relative reference
# to something that is not a file of the bundle. Where the LV2 schemas are installed (lv2-dev),
# sord_validate finds nothing in the Turtle but what JUCE writes and hosts read (listed below).
#
#   tests/lv2-metadata.sh BUNDLE.lv2 URI
set -euo pipefail
bundle=$(realpath "$1")
uri=$2

if ! command -v lv2info > /dev/null; then
    echo "skipped: lv2info (Debian's lilv-utils) is not installed"
    exit 77
fi

# The LV2 schemas (lv2-dev) tell lilv the plug-in classes, so it can name ours.
info=$(LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" lv2info "$uri")
expect() {
    grep -qE "$1" <<< "$info" || { echo "lv2info does not show: $1"; echo "$info" | head -n 12; exit 1; }
}
expect '^[[:space:]]+Name:[[:space:]]+Ferrox$'
expect '^[[:space:]]+Author:[[:space:]]+Tessary$'
expect '^[[:space:]]+Author Email:[[:space:]]+mailto:support@tessary\.audio$'
expect '^[[:space:]]+Author Homepage:[[:space:]]+https://'

# Whatever lilv resolved to a file must be one.
grep -oE 'file://[^[:space:]]+' <<< "$info" | while read -r resolved; do
    [ -e "${resolved#file://}" ] || { echo "resolves to nothing: $resolved"; exit 1; }
done

# Relative references are only for the bundle's own files (binary, Turtle); anything else must
# carry a scheme, or hosts read it as a path inside the bundle.
for ttl in "$bundle"/*.ttl; do
    grep -oE '<[^>]*>' "$ttl" | tr -d '<>' | while read -r ref; do
        [[ "$ref" =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] || [ -e "$bundle/$ref" ] \
            || { echo "$(basename "$ttl"): <$ref> is relative and names no file of the bundle"; exit 1; }
    done
done

expect '^[[:space:]]+Class:[[:space:]]+Parametric'
grep -qE 'doap:license[[:space:]]+<http://spdx\.org/licenses/GPL-3\.0-or-later>' "$bundle"/*.ttl || { echo "no SPDX doap:license"; exit 1; }
parameters=$(grep -cE 'a lv2:Parameter' "$bundle"/dsp.ttl)
[ "$parameters" -eq 17 ] || { echo "expected 17 parameters, found $parameters"; exit 1; }
# An odd or zero minor version is a development release, which hosts hide by default.
minor=$(grep -oE 'lv2:minorVersion [0-9]+' "$bundle"/dsp.ttl | grep -oE '[0-9]+$')
[ "$minor" -gt 0 ] && [ $((minor % 2)) -eq 0 ] || { echo "lv2:minorVersion $minor is not a release's"; exit 1; }
! grep -q 'pset:Preset' "$bundle"/*.ttl || { echo "a preset is listed (hosts show JUCE's unnamed program as an empty entry)"; exit 1; }
[ "$(grep -c 'units:unit units:db' "$bundle"/ferrox.ttl)" -eq 5 ] || { echo "expected dB on the four gains and the volume"; exit 1; }
[ "$(grep -c 'units:unit units:hz' "$bundle"/ferrox.ttl)" -eq 6 ] || { echo "expected Hz on the six frequencies"; exit 1; }

# The schemas lv2-dev installs, and nothing else: other plug-ins beside them are not ours to judge.
schemas=$(dpkg -L lv2-dev 2>/dev/null | grep -E '^/usr/lib/lv2/[^/]+\.lv2/[^/]+\.ttl$' | sort || true)
if command -v sord_validate > /dev/null && [ -n "$schemas" ]; then
    # What stays, for a reason: lv2:portProperty is declared for ports, yet JUCE's LV2 hosting
    # reads toggled and enumeration on patch parameters too, to show the shelf switches as switches.
    # shellcheck disable=SC2086
    errors=$(sord_validate $schemas "$bundle"/*.ttl 2>&1 | tr -s '[:space:]' ' ' | sed 's/error: /\nerror: /g' | grep '^error:' || true)
    unexpected=$(grep -vE "not in domain <http://lv2plug.in/ns/lv2core#Port> .*(ToggleID http://lv2plug.in/ns/lv2core#portProperty http://lv2plug.in/ns/lv2core#(enumeration|toggled))" <<< "$errors" || true)
    if [ -n "$unexpected" ]; then
        echo "sord_validate: $unexpected"
        exit 1
    fi
    echo "sord_validate: $(grep -c . <<< "$errors") errors, each a switch JUCE's LV2 hosting shows"
fi
echo "LV2 metadata: name, class, author, mailto email, SPDX licence, release version and $parameters parameters with units; every URI resolves"
