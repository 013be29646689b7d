#!/bin/sh
# Installs Ferrox from this folder (the unpacked portable release) where Linux hosts look:
#
#   ./install.sh              for you alone: ~/.lv2, ~/.vst3, ~/.ladspa, ~/.local/bin, ~/.local/share
#   ./install.sh --system     for every user (as root): /usr/local/lib/{lv2,vst3,ladspa}, /usr/local/bin, ...
#   ./install.sh --uninstall  removes what an earlier run installed (add --system for the system's)
#
# Every file installed is listed in share/ferrox/installed-files under the place it went, which
# is what --uninstall removes, and nothing else. DESTDIR, as make's, puts a --system install
# under another root (for packagers and tests).
set -eu

usage() {
    sed -n '2,8s/^# \{0,1\}//p' "$0"
}

system=false
uninstall=false
for argument in "$@"; do
    case $argument in
    --system) system=true ;;
    --uninstall) uninstall=true ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        echo "install.sh: unknown option '$argument'" >&2
        usage >&2
        exit 2
        ;;
    esac
done

if $system; then
    prefix=${DESTDIR:-}/usr/local
    lv2=$prefix/lib/lv2
    vst3=$prefix/lib/vst3
    ladspa=$prefix/lib/ladspa
else
    [ -n "${HOME:-}" ] || {
        echo "install.sh: HOME is not set; say where with HOME=... or install with --system" >&2
        exit 1
    }
    prefix=$HOME/.local
    lv2=$HOME/.lv2
    vst3=$HOME/.vst3
    ladspa=$HOME/.ladspa
fi
manifest=$prefix/share/ferrox/installed-files

if $uninstall; then
    [ -f "$manifest" ] || {
        echo "install.sh: nothing to uninstall: $manifest is not there" >&2
        exit 1
    }
    while IFS= read -r file; do
        rm -f "$file"
    done <"$manifest"
    # The folders the install made, innermost first, where they are empty now.
    sort -r "$manifest" | while IFS= read -r file; do
        folder=$(dirname "$file")
        while [ "$folder" != "$prefix" ] && [ "$folder" != "$lv2" ] && [ "$folder" != "$vst3" ] &&
            [ "$folder" != "$ladspa" ] && rmdir "$folder" 2>/dev/null; do
            folder=$(dirname "$folder")
        done
    done
    rm -f "$manifest"
    rmdir "$prefix/share/ferrox" 2>/dev/null || true
    echo "Ferrox removed from $prefix"
    exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
[ -d "$here/lib/lv2/ferrox.lv2" ] || {
    echo "install.sh: run it from the unpacked release (no lib/lv2/ferrox.lv2 beside it)" >&2
    exit 1
}

mkdir -p "$prefix/share/ferrox"
new=$manifest.new
: >"$new"
# Whatever was placed is listed, even when the install stops half way (a full disk): the list
# joins the earlier one, so --uninstall removes a half install and files an older release left.
keepList() {
    [ -f "$new" ] || return 0
    touch "$manifest"
    sort -u "$manifest" "$new" >"$manifest.joined" && mv -f "$manifest.joined" "$manifest" && rm -f "$new"
}
trap keepList EXIT
# Copies the folder $1 of the release into $2, keeping each file's mode, and lists each file.
place() {
    (cd "$here/$1" && find . -type f) | while IFS= read -r file; do
        target=$2/${file#./}
        mkdir -p "$(dirname "$target")"
        echo "$target" >>"$new"
        # Copied beside the old file and then put in its place, so a full disk leaves the old
        # one whole and no part of the new.
        cp -p "$here/$1/$file" "$target.ferrox-new" || {
            rm -f "$target.ferrox-new"
            exit 1
        }
        mv -f "$target.ferrox-new" "$target"
    done
}
place lib/lv2 "$lv2"
place lib/vst3 "$vst3"
place lib/ladspa "$ladspa"
place bin "$prefix/bin"
place share/man "$prefix/share/man"
place share/icons "$prefix/share/icons"
place share/doc "$prefix/share/doc"
place share/applications "$prefix/share/applications"
# The desktop entry names the app by its path, quoted as desktop entries quote arguments (a home
# may hold spaces; ", `, $ and \ escaped, then every backslash doubled by the general rule for
# strings): ~/.local/bin is not on every session's PATH.
desktop=$prefix/share/applications/ferrox.desktop
EXEC=$(printf '%s' "${prefix#"${DESTDIR:-}"}/bin/ferrox" | sed 's/[\\"`$]/\\&/g; s/\\/\\\\/g') \
    awk '$0 == "Exec=ferrox" { print "Exec=\"" ENVIRON["EXEC"] "\""; next } { print }' "$desktop" >"$desktop.ferrox-new"
mv -f "$desktop.ferrox-new" "$desktop"
keepList

echo "Ferrox installed: LV2 in $lv2, VST3 in $vst3, LADSPA in $ladspa, the app and ferrox-render in $prefix/bin"
case ":${PATH:-}:" in
*":$prefix/bin:"*) ;;
*) echo "($prefix/bin is not on your PATH: add it to run ferrox and ferrox-render by name)" ;;
esac
