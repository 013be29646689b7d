#!/usr/bin/env bash
# Builds the portable release, ferrox-VERSION-linux-x86_64.tar.xz, for Linux systems other than
# the Debian releases we package for: the VST3, the LV2, the LADSPA library, the app and
# ferrox-render, with their manual pages, the app's desktop entry and icons, and install.sh. The
# binaries carry everything but glibc, X11, ALSA, FreeType and fontconfig (cmake/Portable.cmake)
# and are held to that by tests/portable-binaries.sh before the archive is made. The archive's
# files carry the commit's time and no owner of this machine's.
#
#   tools/portable/make-release.sh [BUILD_FOLDER]    (default build-portable); prints the path
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$(realpath -m "${1:-build-portable}")
jobs=$(nproc)

tools/portable/build-deps.sh "$tree/deps" >&2
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERROX_PORTABLE=ON -DFERROX_PORTABLE_DEPS="$tree/deps" \
    -DBUILD_TESTING=OFF -DFERROX_BENCH=OFF >/dev/null
cmake --build "$tree" -j "$jobs" >&2

version=$(sed -n 's/^project(Ferrox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=ferrox-$version-linux-x86_64
stage=$tree/stage/$name
rm -rf "$tree/stage"
cmake --install "$tree" --prefix "$stage" --strip >/dev/null
# The package's record of Debian's history has no place here; the licence stays.
rm -f "$stage/share/doc/ferrox/changelog.Debian.gz"
install -m 0755 tools/portable/install.sh "$stage/install.sh"
install -m 0644 LICENSE "$stage/LICENSE"
cat >"$stage/README" <<README
Ferrox $version, the portable release for Linux (x86-64, glibc 2.35 or newer: Ubuntu 22.04,
Debian 12, Fedora 36 and their successors, Arch). Debian 12 and 13 have packages of their own.

  ./install.sh              installs for you alone: LV2 in ~/.lv2, VST3 in ~/.vst3, LADSPA in
                            ~/.ladspa, the app (ferrox) and ferrox-render in ~/.local/bin
  ./install.sh --system     installs for every user, under /usr/local (as root)
  ./install.sh --uninstall  removes what install.sh installed (with --system: the system's)

The binaries need glibc, X11, ALSA, FreeType and fontconfig from the system, nothing else.
Ferrox is free software under the GNU General Public License, version 3 or later (LICENSE).
README

tests/portable-binaries.sh "$stage" >&2

epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
archive=$tree/$name.tar.xz
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode='go-w' \
    -C "$tree/stage" -cf - "$name" | xz -9 -T1 >"$archive.part"
mv -f "$archive.part" "$archive"
echo "$archive"
