#!/usr/bin/env bash
# Builds the Debian package in its own tree (installed layout: /usr/lib/vst3, /usr/lib/lv2,
# /usr/bin, /usr/share), judges it with Debian's own lintian (any error or warning fails),
# unpacks it into a scratch root and checks what a user would get: the files where hosts look,
# declared dependencies and Built-Using, its size, the licence, the manual pages, the app's
# desktop entry, icons, --version and its answer when there is no display, the renderer
# running, the LV2 metadata (sord_validate among it), and both bundles loading in JUCE's
# hosting (the Release tree's hosting tests, pointed at the installed copies); and builds it a
# second time in another folder, which must give the same file.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The package of the sources in folder $1, built in $1/build-deb; prints its path. Configured
# every time, since the build's time is read then (a caller's SOURCE_DATE_EPOCH among it).
buildPackage() {
    cmake -S "$1" -B "$1/build-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFERROX_BENCH=OFF >/dev/null
    cmake --build "$1/build-deb" -j "$jobs" >&2
    rm -f "$1"/build-deb/ferrox_*.deb
    (cd "$1/build-deb" && cpack -G DEB >/dev/null)
    ls "$1"/build-deb/ferrox_*.deb
}
# The time the build takes from the commit (or the caller), read before it starts.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
deb=$(buildPackage .)
echo "package: $deb ($(du -h "$deb" | cut -f1))"

root=$(mktemp -d)
again=$(mktemp -d)
trap 'rm -rf "$root" "$again"' EXIT
dpkg -x "$deb" "$root"

status=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; status=1; fi
}

# Reproducible: the same sources built again in another folder, minutes later, give the same
# file. The copy has no git, so it is given the time the first build took from the commit: the
# caller's SOURCE_DATE_EPOCH and the commit's own then both stand tested.
stampedWithEpoch() {
    local when
    when=$(TZ=UTC date -d "@$epoch" '+%F %T')
    [ -z "$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | grep -v -F " $when ")" ] &&
        [ -z "$(dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC tar -tv --full-time | grep -v -F " $when ")" ] &&
        [ -z "$(TZ=UTC ar tv "$deb" | grep -v -F " $(TZ=UTC date -d "@$epoch" '+%b %e %H:%M %Y') ")" ]
}
check "every file and archive member carries the build's one time, SOURCE_DATE_EPOCH or the commit's" stampedWithEpoch
samePackageAgain() {
    local other
    git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -c | tar -x -C "$again"
    other=$(SOURCE_DATE_EPOCH=$epoch buildPackage "$again")
    cmp "$deb" "$other" >&2 || { diff -r <(cd "$root" && find . -type f -exec md5sum {} + | sort -k2) \
        <(mkdir "$again/root" && dpkg -x "$other" "$again/root" && cd "$again/root" && find . -type f -exec md5sum {} + | sort -k2) >&2; return 1; }
}
check "built again in another folder, the package is the same file" samePackageAgain
rm -rf "$again"
check "lintian: no error, no warning" "lintian --fail-on error,warning --no-tag-display-limit '$deb' >&2"
check "installed size at most 45 MB" "[ \$(dpkg-deb -f '$deb' Installed-Size) -le 46080 ]"
check "Built-Using names Debian's JUCE" "dpkg-deb -f '$deb' Built-Using | grep -q '^juce-modules-source (= '"
check "GPL-3.0-or-later in a DEP-5 copyright" "grep -q '^License: GPL-3+' '$root/usr/share/doc/ferrox/copyright'"
check "VST3 bundle in /usr/lib/vst3" "[ -f '$root/usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so' ]"
check "LV2 bundle in /usr/lib/lv2" "[ -f '$root/usr/lib/lv2/ferrox.lv2/manifest.ttl' ]"
check "LADSPA library in /usr/lib/ladspa" "[ -f '$root/usr/lib/ladspa/ferrox.so' ]"
# Each plug-in library exports its hosts' entry points alone.
exports() { [ "$(nm -D --defined-only "$root/$1" | awk '{ print $3 }' | sort | paste -sd ' ')" = "$2" ]; }
check "VST3 exports its entry points alone" "exports usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so 'GetPluginFactory ModuleEntry ModuleExit'"
check "LV2 exports its entry points alone" "exports usr/lib/lv2/ferrox.lv2/ferrox.so 'lv2_descriptor lv2ui_descriptor'"
check "LADSPA exports its entry point alone" "exports usr/lib/ladspa/ferrox.so ladspa_descriptor"
# Built as Debian builds: hardening-check (devscripts) passes every binary on what Debian 12's
# dpkg-buildflags gives, which has no control-flow protection (and no stack-clash protection,
# which hardening-check reports as unknown, not as missing).
for binary in usr/bin/ferrox usr/bin/ferrox-render usr/lib/lv2/ferrox.lv2/ferrox.so \
              usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so usr/lib/ladspa/ferrox.so; do
    check "hardening-check: /$binary" "hardening-check --nocfprotection '$root/$binary' >/dev/null"
done
check "the installed LADSPA library lists both plug-ins" \
    "[ \$(LADSPA_PATH='$root/usr/lib/ladspa' analyseplugin -l ferrox.so | grep -c '^ferrox_') -eq 2 ]"
check "the app in /usr/bin" "[ -x '$root/usr/bin/ferrox' ]"
check "ferrox-render in /usr/bin runs" "'$root/usr/bin/ferrox-render' --version | grep -q '^ferrox-render '"
check "ferrox-render carries no pictures (at most 8 MB)" "[ \$(stat -c %s '$root/usr/bin/ferrox-render') -le 8388608 ]"
check "the app answers --version without a window" "DISPLAY= '$root/usr/bin/ferrox' --version | grep -q '^ferrox [0-9]'"
# Without a display the app exits with a sentence and status 1, not a signal.
noDisplay() {
    local output code=0
    output=$(env -u DISPLAY "$root/usr/bin/ferrox" 2>&1) || code=$?
    [ "$code" -eq 1 ] && grep -q 'cannot open the display' <<< "$output"
}
check "the app says so when there is no display" noDisplay
# With a display, it says on standard error which audio device plays, or that none could be
# opened and what to do (a build machine has no sound card and no JACK server).
audioReport() {
    local output
    output=$(HOME=$(mktemp -d) xvfb-run -a timeout 10 "$root/usr/bin/ferrox" 2>&1 >/dev/null) || true
    grep -qE '^ferrox: (playing through |no audio device could be opened)' <<< "$output"
}
check "the app says which audio device plays, or that none could be opened" audioReport
for page in ferrox ferrox-render; do
    check "manual page $page(1)" "zcat '$root/usr/share/man/man1/$page.1.gz' | grep -q '^\.TH ${page^^} \"1\"'"
done
check "desktop entry" "desktop-file-validate '$root/usr/share/applications/ferrox.desktop'"
for size in 16 24 32 48 64 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/ferrox.png"
    check "icon ${size}x${size}" "[ \"\$(identify -format %wx%h '$icon')\" = '${size}x${size}' ]"
done
check "dependencies declared" "dpkg-deb -f '$deb' Depends | grep -q 'libc6'"
# dpkg-shlibdeps, as a Debian build runs it on every binary, with every warning on (7 adds the
# libraries a binary links and does not use): nothing to say.
shlibdepsQuiet() {
    local source warnings
    source=$(mktemp -d)
    mkdir "$source/debian"
    printf 'Source: ferrox\n\nPackage: ferrox\nArchitecture: any\n' > "$source/debian/control"
    dpkg-deb -R "$deb" "$source/debian/ferrox" # where it looks for a package's files, with DEBIAN/
    warnings=$(cd "$source" && dpkg-shlibdeps --warnings=7 -O debian/ferrox/usr/bin/ferrox debian/ferrox/usr/bin/ferrox-render \
        debian/ferrox/usr/lib/lv2/ferrox.lv2/ferrox.so debian/ferrox/usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so \
        debian/ferrox/usr/lib/ladspa/ferrox.so 2>&1 >/dev/null)
    rm -rf "$source"
    [ -z "$warnings" ] || { echo "$warnings" >&2; return 1; }
}
check "dpkg-shlibdeps warns of nothing" shlibdepsQuiet
dependsOnce() { [ -z "$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort | uniq -d)" ]; }
check "Depends names no package twice" dependsOnce
check "LV2 metadata" "tests/lv2-metadata.sh '$root/usr/lib/lv2/ferrox.lv2' https://tessary.audio/plugins/ferrox >/dev/null"
check "installed bundles load in JUCE's hosting" \
    "HOME='$root' FERROX_TEST_VST3='$root/usr/lib/vst3/Ferrox.vst3' FERROX_TEST_LV2='$root/usr/lib/lv2/ferrox.lv2' \
     tools/without-installed-plugins.sh build/tests/ferrox_hosting_tests --gtest_filter='Formats/Hosting.*' >/dev/null"

exit $status
