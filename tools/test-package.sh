#!/usr/bin/env bash
# Builds the Debian package in its own tree (installed layout: /usr/lib/vst3, /usr/lib/lv2,
# /usr/bin), unpacks it into a scratch root and checks what a user would get: the files where
# hosts look, declared dependencies, the renderer running, the LV2 metadata, and both bundles
# loading in JUCE's hosting (the Release tree's hosting tests, pointed at the installed copies).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

[ -f build-deb/CMakeCache.txt ] || cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DFERROX_BENCH=OFF >/dev/null
cmake --build build-deb -j "$jobs"
rm -f build-deb/ferrox_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/ferrox_*.deb)
echo "package: $deb ($(du -h "$deb" | cut -f1))"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

status=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; status=1; fi
}
check "VST3 bundle in /usr/lib/vst3" "[ -f '$root/usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so' ]"
check "LV2 bundle in /usr/lib/lv2" "[ -f '$root/usr/lib/lv2/Ferrox.lv2/manifest.ttl' ]"
check "the app in /usr/bin" "[ -x '$root/usr/bin/Ferrox' ]"
check "ferrox-render in /usr/bin runs" "'$root/usr/bin/ferrox-render' --version | grep -q '^ferrox-render '"
check "dependencies declared" "dpkg-deb -f '$deb' Depends | grep -q 'libc6'"
check "LV2 metadata" "tests/lv2-metadata.sh '$root/usr/lib/lv2/Ferrox.lv2' https://tessary.audio/plugins/ferrox >/dev/null"
check "installed bundles load in JUCE's hosting" \
    "HOME='$root' FERROX_TEST_VST3='$root/usr/lib/vst3/Ferrox.vst3' FERROX_TEST_LV2='$root/usr/lib/lv2/Ferrox.lv2' \
     build/tests/ferrox_hosting_tests --gtest_filter='Formats/Hosting.*' >/dev/null"

exit $status
