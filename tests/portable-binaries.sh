#!/usr/bin/env bash
# Holds every ELF file under the given folders to what the portable release promises: it runs on
# any desktop Linux with glibc 2.35 (Ubuntu 22.04) or newer. A binary may need only libraries
# every such system has under the same name, and from glibc no symbol version past 2.35; the
# C++ runtime and everything else must be inside it. Prints each file's verdict; exits 1 when
# any fails.
#
#   tests/portable-binaries.sh FOLDER...
#   tests/portable-binaries.sh --self-test   builds small libraries that break each rule (one
#                                             with a glibc 2.36 symbol among them) and checks
#                                             that every one is refused
set -euo pipefail

newest_glibc=2.35
allowed_libraries=(
    libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-x86-64.so.2
    libX11.so.6 libXext.so.6 libXrandr.so.2 libXinerama.so.1 libXcursor.so.1 libXrender.so.1 libxcb.so.1
    libasound.so.2 libfreetype.so.6 libfontconfig.so.1
)

# Prints why the ELF file $1 breaks the promise, one reason a line; nothing when it keeps it.
faults() {
    local file=$1 library version
    for library in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
        [[ " ${allowed_libraries[*]} " == *" $library "* ]] || echo "needs $library"
    done
    # Every version a dynamic symbol asks for (the binary's own exported ones carry none).
    for version in $(objdump -T "$file" | awk '$0 ~ /\*UND\*/ { for (i = 1; i <= NF; ++i) if ($i ~ /^\(?[A-Z_]+_[0-9.]+\)?$/) { gsub(/[()]/, "", $i); print $i } }' | sort -u); do
        case $version in
        GLIBC_PRIVATE) echo "uses glibc's private symbols" ;;
        ALSA_0.9 | ALSA_0.9.0*) ;; # libasound's versions since 2002
        GLIBC_[0-9]*)
            [ "$(printf '%s\n%s\n' "${version#GLIBC_}" "$newest_glibc" | sort -V | tail -n1)" = "$newest_glibc" ] ||
                echo "needs $version (newer than glibc $newest_glibc)"
            ;;
        *) echo "needs $version" ;;
        esac
    done
}

check() {
    local status=0 file reasons count=0
    while IFS= read -r -d '' file; do
        [ "$(head -c4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
        count=$((count + 1))
        reasons=$(faults "$file")
        if [ -z "$reasons" ]; then
            echo "ok: $file"
        else
            echo "FAILED: $file"
            sed 's/^/    /' <<<"$reasons"
            status=1
        fi
    done < <(find "$@" -type f -print0 | sort -z)
    if [ "$count" = 0 ]; then
        echo "FAILED: no binaries under $*"
        return 1
    fi
    return $status
}

selfTest() {
    local work status=0
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    printf '#include <stdio.h>\nvoid f (void) { puts ("x"); }\n' >"$work/fine.c"
    printf '#include <stdlib.h>\nunsigned f (void) { return arc4random (); }\n' >"$work/glibc236.c"
    printf '#include <string>\nstd::string f () { return std::string (40, (char) 120); }\n' >"$work/cxx.cpp"
    gcc -shared -fPIC -o "$work/fine.so" "$work/fine.c"
    gcc -shared -fPIC -o "$work/glibc236.so" "$work/glibc236.c"
    g++ -shared -fPIC -o "$work/cxx.so" "$work/cxx.cpp"
    gcc -shared -fPIC -o "$work/png.so" "$work/fine.c" -Wl,--no-as-needed -lpng16
    local -A what=([fine]="calls puts alone" [glibc236]="calls arc4random (glibc 2.36)"
        [cxx]="needs the shared C++ runtime" [png]="needs libpng")
    for name in fine glibc236 cxx png; do
        mkdir "$work/$name.d" && mv "$work/$name.so" "$work/$name.d/"
        if check "$work/$name.d" >"$work/$name.out"; then verdict=accepted; else verdict=refused; fi
        expected=refused
        [ $name = fine ] && expected=accepted
        if [ $verdict = $expected ]; then
            echo "ok: a library that ${what[$name]}: $verdict"
        else
            echo "FAILED: a library that ${what[$name]}: $verdict, should be $expected"
            cat "$work/$name.out"
            status=1
        fi
    done
    return $status
}

if [ "${1:-}" = --self-test ]; then
    selfTest
else
    [ $# -ge 1 ] || { echo "usage: $0 FOLDER... | --self-test" >&2; exit 2; }
    check "$@"
fi
