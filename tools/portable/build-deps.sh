#!/usr/bin/env bash
# The libraries the portable release's binaries carry inside them, built as static archives of
# position-independent code (the plug-ins are shared objects, the programs position-independent
# executables, and Debian's own archives are neither) from Debian's sources of the release we
# build on, with Debian's compiler flags, so that the portable tool decodes exactly as the
# package does: zlib, libpng, libjpeg-turbo (JUCE's pictures), and for ferrox-render Ogg,
# FLAC, Vorbis, Opus, opusfile, TagLib, mpg123 and libsndfile.
#
#   tools/portable/build-deps.sh PREFIX
# Installs into PREFIX (lib/*.a, include/, lib/pkgconfig); does nothing when PREFIX is complete.
set -euo pipefail
prefix=$(realpath -m "$1")
stamp=$prefix/.complete
[ -f "$stamp" ] && exit 0

work=$prefix.work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"

# Debian's source packages need a deb-src entry, which a fresh machine lacks: a list of our
# own, for this download only.
sources=$work/apt
mkdir -p "$sources/lists/partial"
. /etc/os-release
cat >"$sources/src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_options=(-o "Dir::Etc::SourceList=$sources/src.sources" -o "Dir::Etc::SourceParts=-"
    -o "Dir::State::Lists=$sources/lists" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update -qq
# Each package's files, checked against the size and hash the signed index gives, and unpacked
# with Debian's patches (its security fixes among them). The registry lacks some upstream
# signatures, at which apt-get source would stop: they are not fetched.
packages=(zlib libpng1.6 libjpeg-turbo libogg flac libvorbis opus opusfile taglib mpg123 libsndfile)
apt-get "${apt_options[@]}" source --print-uris -qq "${packages[@]}" |
    awk '$1 ~ /^\x27/ && $2 !~ /\.asc$/ { gsub(/\x27/, "", $1); print $1, $2, $3, $4 }' |
    while read -r uri file size hash; do
        curl -fsSL -o "$file" "$uri"
        [ "$(stat -c %s "$file")" = "$size" ] || { echo "$file: not the size the index gives" >&2; exit 1; }
        echo "${hash#*:}  $file" | "$(tr '[:upper:]' '[:lower:]' <<<"${hash%%:*}")sum" -c --quiet
    done
for package in "${packages[@]}"; do
    dpkg-source --no-check -x "$package"_*.dsc "$package" >/dev/null
done

export CFLAGS="$(dpkg-buildflags --get CFLAGS) -fPIC -ffile-prefix-map=$work=."
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) -fPIC -ffile-prefix-map=$work=."
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/lib/x86_64-linux-gnu/pkgconfig:/usr/share/pkgconfig
jobs=$(nproc)

# A package's own configure script, static archives only.
configure_and_make() { # FOLDER CONFIGURE_ARGUMENTS...
    local folder=$1
    shift
    (cd "$folder" && ./configure --prefix="$prefix" --libdir="$prefix/lib" "$@" >/dev/null &&
        make -j"$jobs" >/dev/null && make install >/dev/null)
}
autotools=(--enable-static --disable-shared --with-pic -q)
# A package's CMake build, static archives only.
cmake_build() { # FOLDER CMAKE_ARGUMENTS...
    local folder=$1
    shift
    # The folder for libraries as a whole path: libjpeg-turbo takes a relative one from the
    # working folder, not the prefix.
    cmake -S "$folder" -B "$folder-build" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
        -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF -Wno-dev "$@" >/dev/null
    cmake --build "$folder-build" >/dev/null
    cmake --install "$folder-build" >/dev/null
}

(cd zlib && ./configure --static --prefix="$prefix" --libdir="$prefix/lib" >/dev/null && make -j"$jobs" libz.a >/dev/null &&
    make install >/dev/null)
configure_and_make libpng1.6 "${autotools[@]}"
# JUCE reads JPEG only for pictures it is given, never in the sound: no SIMD, no assembler.
cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
configure_and_make libogg "${autotools[@]}"
configure_and_make flac "${autotools[@]}" --disable-programs --disable-examples --disable-cpplibs --disable-doxygen-docs \
    --disable-thorough-tests
configure_and_make libvorbis "${autotools[@]}" --disable-docs --disable-examples
configure_and_make opus "${autotools[@]}" --disable-doc --disable-extra-programs
configure_and_make opusfile "${autotools[@]}" --disable-http --disable-doc --disable-examples
cmake_build taglib -DWITH_ASF=ON -DWITH_MP4=ON -DBUILD_BINDINGS=OFF -DWITH_ZLIB=ON
configure_and_make mpg123 "${autotools[@]}" --enable-lfs-alias
# MP3 reaches the renderer through mpg123 itself; libsndfile reads the other formats.
cmake_build libsndfile -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF

cd /
rm -rf "$work"
touch "$stamp"
