#!/usr/bin/env bash
# Brings a fresh Debian machine to a Release build of every format, installs the plug-ins for
# this user (~/.vst3, ~/.lv2, ~/.local/bin) and runs the main job. Safe to run again: it only
# installs what is missing and only rebuilds what changed.
#
#   tools/setup.sh            everything
#   tools/setup.sh --deps     only the Debian packages (used by tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl1-mesa-dev
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    # RealtimeSanitizer's runtime and the compiler its test host is built with, and the
    # symboliser that names functions in its reports.
    clang-19 libclang-rt-19-dev llvm-19
    # Spreads renders over cores and machines in the tests, as the README shows.
    parallel
    # The version .clang-format was written for: others lay out a few constructs differently.
    clang-format-19
    xvfb xauth x11-utils
    fonts-dejavu-core imagemagick
    libflac-dev flac libpng-dev
    # The formats the renderer does not parse itself (MP3, Ogg, Opus, CAF, W64...).
    libsndfile1-dev
    # Ogg Vorbis and Opus, every link of a chained file.
    libvorbis-dev libopusfile-dev
    # Every tag of an MP3 (ID3v2.2 to 2.4, unsynchronisation, chapters).
    libtag1-dev
    dpkg-dev lilv-utils liblilv-dev help2man
    # Removes the record of libraries only dead code refers to (CMakeLists.txt says why).
    patchelf
    # JACK's headers for the app (JUCE opens libjack itself when the app runs).
    libjack-jackd2-dev
    # What the package is judged by: Debian's own checker, the LV2 schemas and their validator,
    # the desktop entry's validator.
    lintian lv2-dev sordi desktop-file-utils devscripts
    # What the renderer's tests read its files with, as users do.
    sox
    # A file system that ignores case, as a recorder's card has, for the renderer's tests.
    exfat-fuse exfatprogs
    # The clients the LADSPA library and the LV2 are tested in: SoX above, ffmpeg, GStreamer's
    # ladspa and lv2 elements (and the elements that read and write WAV), ladspa-sdk's listing
    # and host, lv2file; the LV2 window's test drives the mouse through libxtst.
    ladspa-sdk ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    lv2file libxtst-dev
    # The README's PipeWire recipe is tried in a PipeWire daemon of the test's own.
    pipewire pipewire-bin
    # The DSP tests cross-compiled for arm64 and run under emulation.
    g++-aarch64-linux-gnu qemu-user zlib1g-dev:arm64
    # The portable release: what the libraries its binaries carry are built from Debian's
    # sources with (tools/portable/build-deps.sh), and the archive's compressor.
    libjpeg62-turbo-dev libogg-dev libopus-dev libutfcpp-dev curl xz-utils autoconf automake libtool
)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    # arm64 libraries come from Debian's multiarch archive.
    dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_packages
[ "${1:-}" = "--deps" ] && exit 0

# Installed for this user: the bundles where hosts look in a home folder (the LADSPA library in
# ~/.ladspa, which Audacity and ffmpeg search; SoX and GStreamer find it through LADSPA_PATH),
# programs in ~/.local/bin.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S . -B build -DCMAKE_INSTALL_PREFIX="$HOME/.local" -DFERROX_VST3_INSTALL_DIR="$HOME/.vst3" \
    -DFERROX_LV2_INSTALL_DIR="$HOME/.lv2" -DFERROX_LADSPA_INSTALL_DIR="$HOME/.ladspa" >/dev/null
cmake --build build
# An earlier release's LV2 (JUCE's wrapper, bundle Ferrox.lv2) is replaced by ferrox.lv2, whose
# plug-ins have URIs of their own: left beside it, hosts would list both.
old_lv2="$HOME/.lv2/Ferrox.lv2"
if [ -f "$old_lv2/manifest.ttl" ] && grep -q 'https://tessary.audio/plugins/ferrox>' "$old_lv2/manifest.ttl"; then
    rm -r "$old_lv2"
    echo "Removed the earlier LV2 bundle $old_lv2 (projects that used it name the plug-in missing; see README)"
fi
cmake --install build >/dev/null

echo
echo "Installed for $(id -un):"
for path in "$HOME/.vst3/Ferrox.vst3" "$HOME/.lv2/ferrox.lv2" "$HOME/.ladspa/ferrox.so" "$HOME/.local/bin/ferrox" "$HOME/.local/bin/ferrox-render"; do
    if [ -e "$path" ]; then
        printf '  %-40s %s\n' "$path" "$(du -sh "$path" | cut -f1)"
    else
        echo "  missing: $path" >&2
        exit 1
    fi
done

# The main job: a demo signal through a real setting, and the response that setting has.
demo=build/demo
mkdir -p "$demo"
render="$HOME/.local/bin/ferrox-render"
"$render" -y --write-demo "$demo/demo-in.wav" >/dev/null
"$render" -y "$demo/demo-in.wav" "$demo/demo-out.wav" \
    --set filter1GainID=4 --set lowShelfToggleID=1 --set filter2GainID=-3 --set filter2CutoffID=300 \
    --set filter3GainID=-6 --set filter3QID=0.8 --set filter3CutoffID=3000 --set filter4GainID=3 \
    --set hpCutoffID=30 --set lpCutoffID=18000 \
    --save-state "$demo/demo.state" --response "$demo/response.png" --csv "$demo/response.csv" >/dev/null
echo
echo "Demo rendered:"
echo "  input     $(realpath "$demo/demo-in.wav")   (6 s: a 20 Hz-20 kHz sweep left, noise right)"
echo "  output    $(realpath "$demo/demo-out.wav")"
echo "  response  $(realpath "$demo/response.png")  (table: response.csv, settings: demo.state)"

# Debian puts ~/.local/bin on a user's PATH only at a login after the folder exists, and never
# on root's: the README's commands need it there.
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *)
        echo
        echo "$HOME/.local/bin is not on your PATH yet; for ferrox and ferrox-render by name, run"
        echo "  export PATH=\"\$HOME/.local/bin:\$PATH\""
        echo "(and add that line to ~/.profile to keep it)."
        ;;
esac
