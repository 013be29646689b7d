#!/usr/bin/env bash
# The README's LADSPA commands (SoX, ffmpeg, GStreamer) and LV2 commands (lv2file, ffmpeg,
# GStreamer), run as they stand on the Quick start's demo file with the build's library and
# bundle, each held to the ferrox-render command the README names as their equal: the same
# floats for all but SoX, and for SoX the same once SoX's own 32-bit integer samples are taken
# into account.
#   tests/readme-clients.sh README.md BUILD_LADSPA_DIR BUILD_LV2_DIR FERROX_RENDER
set -euo pipefail
readme=$(realpath "$1") ladspa=$(realpath "$2") lv2=$(realpath "$3") render=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p build/demo
"$render" --write-demo build/demo/demo-in.wav >/dev/null

# The shell block of a section (named by the start of its heading), with the plug-in paths
# pointing at this build.
section_commands() {
    awk -v heading="## $1" 'index($0, heading) == 1 { in_section = 1 } in_section && /^```sh/ { in_block = 1; next }
         in_block && /^```/ { exit } in_block { print }' "$readme"
}
{ section_commands "In SoX, ffmpeg, GStreamer and Audacity"; section_commands "In LV2 hosts, lv2file"; } >commands.sh
for client in sox ffmpeg gst-launch-1.0 lv2file; do
    grep -q "^$client " commands.sh || { echo "the README gives no $client command"; exit 1; }
done
sed -i "s#^export LADSPA_PATH=.*#export LADSPA_PATH='$ladspa'#; s#^export LV2_PATH=.*#export LV2_PATH='$lv2'#" commands.sh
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
IN=build/demo/demo-mono.wav OUT=mono-reference.wav render_as_readme
status=0
for out in ffmpeg-eq gst-eq lv2file-eq ffmpeg-lv2-eq gst-lv2-eq; do
    reference=reference.wav
    [ "$out" = gst-lv2-eq ] && reference=mono-reference.wav # GStreamer wraps the mono LV2 alone
    if cmp -s <(floats "build/demo/$out.wav") <(floats "$reference"); then echo "ok: $out"; else echo "FAILED: $out"; status=1; fi
done
# SoX: the input as SoX hands it to the plug-in, rendered, and written back as SoX writes.
sox build/demo/demo-in.wav -e floating-point -b 32 as-sox-reads.wav
IN=as-sox-reads.wav OUT=sox-reference.wav render_as_readme
sox sox-reference.wav -e floating-point -b 32 as-sox-writes.wav
if cmp -s <(floats build/demo/sox-eq.wav) <(floats as-sox-writes.wav); then echo "ok: sox-eq"; else echo "FAILED: sox-eq"; status=1; fi
exit $status
