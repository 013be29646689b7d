#!/usr/bin/env bash
# The portable release as a user gets it: unpacked, its binaries held to the promise
# (tests/portable-binaries.sh, whose own self-test runs first), installed for one user by its
# install.sh into a scratch home (named as a user's may be), the bundles validated (the
# validators beside the project, where they are), found there by SoX, ffmpeg, GStreamer and lv2file running the
# README's commands (tests/readme-clients.sh, bit for bit against the installed ferrox-render),
# that ferrox-render giving the Release tree's bits, the app answering --version, and
# --uninstall leaving nothing; then the same for every user (--system, under DESTDIR).
#
#   tests/portable-release.sh ARCHIVE RELEASE_FERROX_RENDER
set -euo pipefail
cd "$(dirname "$0")/.."
archive=$(realpath "$1") release_render=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; status=1; fi
}

tests/portable-binaries.sh --self-test || status=1

tar -C "$work" -xJf "$archive"
release=$(echo "$work"/ferrox-*-linux-x86_64)
check "the archive unpacks into one folder named for its version" '[ -d "$release" ]'
tests/portable-binaries.sh "$release" >"$work/binaries.txt" || { cat "$work/binaries.txt"; status=1; }
check "every binary needs only glibc 2.35, X11, ALSA, FreeType and fontconfig" 'grep -q "^ok: .*ferrox-render$" "$work/binaries.txt"'

home="$work/home of Zoë" # as a user's may be named
mkdir -p "$home"
HOME=$home PATH=/usr/bin:/bin "$release/install.sh" >"$work/install.txt"
check "install.sh says ~/.local/bin is not on PATH" 'grep -q "is not on your PATH" "$work/install.txt"'
for file in .lv2/ferrox.lv2/ferrox.so .lv2/ferrox.lv2/manifest.ttl .vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so \
    .ladspa/ferrox.so .local/bin/ferrox .local/bin/ferrox-render .local/share/man/man1/ferrox-render.1.gz \
    .local/share/man/man1/ferrox.1.gz .local/share/applications/ferrox.desktop .local/share/icons/hicolor/256x256/apps/ferrox.png; do
    check "installed for one user: ~/$file" '[ -f "$home/$file" ]'
done
check "the desktop entry names the app by its path, quoted" 'grep -qxF "Exec=\"$home/.local/bin/ferrox\"" "$home/.local/share/applications/ferrox.desktop"'
check "the desktop entry is valid" 'desktop-file-validate "$home/.local/share/applications/ferrox.desktop"'
check "the app answers --version without a display" 'env -u DISPLAY "$home/.local/bin/ferrox" --version | grep -q "^ferrox [0-9]"'

# The validators beside the project, where they are (tools/validate.sh says when they are not),
# on the bundles as the archive holds them: pluginval's LV2 hosting finds no plug-in in a folder
# whose path is not ASCII, as the home above is (lilv's clients below do).
for run in "vst3-validator lib/vst3/Ferrox.vst3" "pluginval lib/vst3/Ferrox.vst3" "pluginval lib/lv2/ferrox.lv2"; do
    verdict=0
    tools/validate.sh "${run%% *}" "$release/${run#* }" >"$work/validator.txt" 2>&1 || verdict=$?
    if [ $verdict = 77 ]; then
        cat "$work/validator.txt" # skipped, and why
    else
        check "${run%% *} on the archive's ${run#* }" '[ $verdict = 0 ] || { cat "$work/validator.txt"; false; }'
    fi
done

# The README's commands, with the installed copies.
tests/readme-clients.sh README.md "$home/.ladspa" "$home/.lv2" "$home/.local/bin/ferrox-render" || status=1

# The renderer's own bits, against the build the Debian package is made from, from every reader:
# its own (WAV, FLAC), mpg123's, the Ogg libraries' and libsndfile's (CAF).
"$release_render" --write-demo "$work/demo.wav" >/dev/null
for encoding in "mp3 -c:a libmp3lame" "ogg -c:a libvorbis" "opus -c:a libopus" "caf -c:a pcm_s24le" "flac -c:a flac"; do
    # shellcheck disable=SC2086
    ffmpeg -v error -nostdin -y -i "$work/demo.wav" ${encoding#* } "$work/demo.${encoding%% *}"
done
while read -r input output options; do
    # shellcheck disable=SC2086
    "$release_render" -y "$work/$input" "$work/release.$output" $options >/dev/null
    # shellcheck disable=SC2086
    "$home/.local/bin/ferrox-render" -y "$work/$input" "$work/portable.$output" $options >/dev/null
    check "ferrox-render $input to .$output ${options:-(defaults)}: the portable's file is the package's" \
        'cmp -s "$work/release.$output" "$work/portable.$output"'
done <<'RENDERS'
demo.wav wav
demo.wav wav --set filter1GainID=4 --set lowShelfToggleID=1 --set hpCutoffID=55 --bits 24
demo.flac flac --set volumeID=-3 --bits 16
demo.mp3 wav --set filter3GainID=-6
demo.ogg flac
demo.opus wav
demo.caf wav --set lpCutoffID=5000
RENDERS

HOME=$home "$release/install.sh" --uninstall >/dev/null
check "--uninstall leaves no file behind" '[ -z "$(find "$home" -type f)" ]'
check "--uninstall a second time says there is nothing" '! HOME=$home "$release/install.sh" --uninstall 2>/dev/null'
check "an unknown option is refused" '! HOME=$home "$release/install.sh" --sytem 2>/dev/null && [ -z "$(find "$home" -type f)" ]'

root=$work/root
DESTDIR=$root "$release/install.sh" --system >/dev/null
for file in lib/lv2/ferrox.lv2/ferrox.so lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so lib/ladspa/ferrox.so \
    bin/ferrox-render share/man/man1/ferrox-render.1.gz; do
    check "installed for every user: /usr/local/$file" '[ -f "$root/usr/local/$file" ]'
done
check "the system's desktop entry names /usr/local/bin/ferrox" 'grep -qxF "Exec=\"/usr/local/bin/ferrox\"" "$root/usr/local/share/applications/ferrox.desktop"'
DESTDIR=$root "$release/install.sh" --system --uninstall >/dev/null
check "--system --uninstall leaves no file behind" '[ -z "$(find "$root" -type f)" ]'

exit $status
