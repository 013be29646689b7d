#!/usr/bin/env bash
# The README's LADSPA commands (SoX, ffmpeg, GStreamer), run as they stand on the Quick start's
# demo file with the build's library, each held to the ferrox-render command the README names
# as their equal: the same floats for ffmpeg and GStreamer, and for SoX the same once SoX's own
# 32-bit integer samples are taken into account.
#   tests/readme-ladspa.sh README.md BUILD_LADSPA_DIR FERROX_RENDER
set -euo pipefail
readme=$(realpath "$1") ladspa=$(realpath "$2") render=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p build/demo
"$render" --write-demo build/demo/demo-in.wav >/dev/null

# The shell block of the LADSPA section, with LADSPA_PATH pointing at this build.
awk '/^## In SoX, ffmpeg, GStreamer and Audacity/ { in_section = 1 } in_section && /^```sh/ { in_block = 1; next }
     in_block && /^```/ { exit } in_block { print }' "$readme" >commands.sh
grep -q '^sox ' commands.sh && grep -q '^ffmpeg ' commands.sh && grep -q '^gst-launch-1.0 ' commands.sh
sed -i "s#^export LADSPA_PATH=.*#export LADSPA_PATH='$ladspa'#" commands.sh
env -u DISPLAY GST_REGISTRY="$work/gst-registry.bin" bash -euo pipefail commands.sh >log.txt 2>&1 || { cat log.txt; exit 1; }

# The renderer's command the README gives as their equal.
equal=$(perl -0 -ne 'print $1 if /`(ferrox-render build\/demo\/demo-in\.wav OUT\.wav[^`]*)`/s' "$readme" | tr '\n' ' ')
[ -n "$equal" ]
render_as_readme() { # IN OUT
    eval "set -- ${equal#ferrox-render build/demo/demo-in.wav OUT.wav} "
    "$render" "$IN" "$OUT" "$@" >/dev/null
}
floats() { ffmpeg -v error -nostdin -i "$1" -f f32le -c:a pcm_f32le - 2>/dev/null; }

IN=build/demo/demo-in.wav OUT=reference.wav render_as_readme
status=0
for out in ffmpeg-eq gst-eq; do
    if cmp -s <(floats "build/demo/$out.wav") <(floats reference.wav); then echo "ok: $out"; else echo "FAILED: $out"; status=1; fi
done
# SoX: the input as SoX hands it to the plug-in, rendered, and written back as SoX writes.
sox build/demo/demo-in.wav -e floating-point -b 32 as-sox-reads.wav
IN=as-sox-reads.wav OUT=sox-reference.wav render_as_readme
sox sox-reference.wav -e floating-point -b 32 as-sox-writes.wav
if cmp -s <(floats build/demo/sox-eq.wav) <(floats as-sox-writes.wav); then echo "ok: sox-eq"; else echo "FAILED: sox-eq"; status=1; fi
exit $status
