#!/usr/bin/env bash
# A built or installed LV2 bundle as a host's LV2 library (lilv) reads it: the plug-in's name,
# author, a mailto: email, its licence and 17 parameters come through, and no URI in its
# Turtle is a relative reference to something that is not a file of the bundle.
#
#   tests/lv2-metadata.sh BUNDLE.lv2 URI
set -euo pipefail
bundle=$(realpath "$1")
uri=$2

if ! command -v lv2info > /dev/null; then
    echo "skipped: lv2info (Debian's lilv-utils) is not installed"
    exit 77
fi

info=$(LV2_PATH=$(dirname "$bundle") lv2info "$uri")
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

grep -qE 'doap:license[[:space:]]+<https?://' "$bundle"/*.ttl || { echo "no doap:license"; exit 1; }
parameters=$(grep -cE 'a lv2:Parameter' "$bundle"/dsp.ttl)
[ "$parameters" -eq 17 ] || { echo "expected 17 parameters, found $parameters"; exit 1; }
echo "LV2 metadata: name, author, mailto email, licence and $parameters parameters; every URI resolves"
