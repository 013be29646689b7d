#!/usr/bin/env bash
# The README's PipeWire recipe as it stands: a PipeWire daemon of its own (no session bus, no
# sound card: its dummy driver), with the recipe as its one drop-in and the build's LV2 bundle,
# must make the "Ferrox EQ" nodes and set every control the recipe names.
#   tests/readme-pipewire.sh README.md BUILD_LV2_DIR
set -euo pipefail
readme=$(realpath "$1") lv2=$(realpath "$2")
command -v pipewire > /dev/null || { echo "pipewire is not installed (tools/setup.sh --deps installs it)"; exit 1; }
work=$(mktemp -d)
daemon=
trap '[ -n "$daemon" ] && kill "$daemon" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/config/pipewire.conf.d" "$work/run"
chmod 700 "$work/run"
cp /usr/share/pipewire/pipewire.conf /usr/share/pipewire/client.conf "$work/config/"
awk '/^## As the desktop.s equaliser/ { s = 1 } s && /^```$/ { if (b) exit; b = 1; next } b { print }' "$readme" \
    > "$work/config/pipewire.conf.d/ferrox-eq.conf"
grep -q 'libpipewire-module-filter-chain' "$work/config/pipewire.conf.d/ferrox-eq.conf"

export XDG_RUNTIME_DIR="$work/run" PIPEWIRE_CONFIG_DIR="$work/config" LV2_PATH="$lv2"
pipewire > "$work/log.txt" 2>&1 &
daemon=$!
for _ in $(seq 50); do
    pw-cli ls Node 2> /dev/null | grep -q 'effect_output.ferrox' && break
    sleep 0.2
done
nodes=$(pw-cli ls Node 2>&1 || true)
grep -q 'node.name = "effect_input.ferrox"' <<< "$nodes" || { echo "no Ferrox EQ node"; cat "$work/log.txt"; exit 1; }
if grep -E 'can not be set|unknown|failed to load|lv2.*error' "$work/log.txt"; then
    echo "PipeWire did not take the recipe whole"
    exit 1
fi
echo "PipeWire recipe: the Ferrox EQ nodes are there and every control was set"
