#!/usr/bin/env bash
# A built or installed LV2 bundle as a host's LV2 library (lilv) reads it: each plug-in's name,
# class, author, a mailto: email, its licence, a release's version, the 17 parameters' ports
# with their units, the window, no preset, and no URI in its Turtle a relative reference to
# something that is not a file of the bundle. Where the LV2 schemas are installed (lv2-dev),
# lv2_validate finds no error.
#
#   tests/lv2-metadata.sh BUNDLE.lv2 URI     (the product's URI; the plug-ins are URI/stereo and URI/mono)
set -euo pipefail
bundle=$(realpath "$1")
uri=$2
here=$(dirname "$0")

if ! command -v lv2info > /dev/null; then
    echo "skipped: lv2info (Debian's lilv-utils) is not installed"
    exit 77
fi

for variant in stereo mono; do
    # The LV2 schemas (lv2-dev) tell lilv the plug-in classes, so it can name ours.
    info=$(LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" lv2info "$uri/$variant")
    expect() {
        grep -qE "$1" <<< "$info" || { echo "$variant: lv2info does not show: $1"; echo "$info" | head -n 16; exit 1; }
    }
    expect "^[[:space:]]+Name:[[:space:]]+Ferrox \\($variant\\)$"
    expect '^[[:space:]]+Class:[[:space:]]+Parametric'
    expect '^[[:space:]]+Author:[[:space:]]+Tessary$'
    expect '^[[:space:]]+Author Email:[[:space:]]+mailto:support@tessary\.audio$'
    expect '^[[:space:]]+Author Homepage:[[:space:]]+https://'
    expect "^[[:space:]]+$uri/window\$"
    expect '^[[:space:]]+Class:[[:space:]]+http://lv2plug\.in/ns/extensions/ui#X11UI$'
    parameters=$(grep -cE '^[[:space:]]+Symbol:[[:space:]]+[A-Za-z0-9]+ID$' <<< "$info")
    [ "$parameters" -eq 17 ] || { echo "$variant: expected 17 parameter ports, found $parameters"; exit 1; }

    # Whatever lilv resolved to a file must be one.
    grep -oE 'file://[^[:space:]]+' <<< "$info" | while read -r resolved; do
        [ -e "${resolved#file://}" ] || { echo "resolves to nothing: $resolved"; exit 1; }
    done
done

# Relative references are only for the bundle's own files (binary, Turtle); anything else must
# carry a scheme, or hosts read it as a path inside the bundle.
for ttl in "$bundle"/*.ttl; do
    grep -oE '<[^>]*>' "$ttl" | tr -d '<>' | while read -r ref; do
        [[ "$ref" =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] || [ -e "$bundle/$ref" ] \
            || { echo "$(basename "$ttl"): <$ref> is relative and names no file of the bundle"; exit 1; }
    done
done

grep -qE 'doap:license[[:space:]]+<http://spdx\.org/licenses/GPL-3\.0-or-later>' "$bundle"/*.ttl || { echo "no SPDX doap:license"; exit 1; }
# An odd or zero minor version is a development release, which hosts hide by default.
for minor in $(grep -oE 'lv2:minorVersion [0-9]+' "$bundle"/ferrox.ttl | grep -oE '[0-9]+$'); do
    [ "$minor" -gt 0 ] && [ $((minor % 2)) -eq 0 ] || { echo "lv2:minorVersion $minor is not a release's"; exit 1; }
done
! grep -q 'pset:Preset' "$bundle"/*.ttl || { echo "a preset is listed"; exit 1; }
[ "$(grep -c 'units:unit units:db' "$bundle"/ferrox.ttl)" -eq 10 ] || { echo "expected dB on the four gains and the volume of each plug-in"; exit 1; }
[ "$(grep -c 'units:unit units:hz' "$bundle"/ferrox.ttl)" -eq 12 ] || { echo "expected Hz on the six frequencies of each plug-in"; exit 1; }

if command -v lv2_validate > /dev/null; then
    "$here/lv2-validate.sh" "$bundle"
fi
echo "LV2 metadata: names, class, author, mailto email, SPDX licence, release version, 17 parameter ports with units and the window for both plug-ins; every URI resolves"
