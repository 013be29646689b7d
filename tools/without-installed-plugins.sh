#!/usr/bin/env bash
# Runs a command where the system's plug-in folders are empty, so that a test meets only the
# build it was given. Some hosts read those folders whatever they are asked to load: JUCE's LV2
# hosting (in the hosting tests and pluginval) loads /usr/lib/lv2 first and then ignores the
# bundle under test as a duplicate of the installed package; GStreamer lists every LADSPA
# folder. The folders are covered in a private mount namespace of this command alone (a user
# namespace makes that possible without root); where the system allows no such namespace, the
# command runs as it is, and says so.
#
#   tools/without-installed-plugins.sh COMMAND [ARG...]
set -euo pipefail
folders=(/usr/lib/lv2 /usr/local/lib/lv2 /usr/lib/vst3 /usr/local/lib/vst3 /usr/lib/ladspa /usr/local/lib/ladspa)

if [ "${FERROX_PLUGINS_COVERED:-}" != 1 ] && unshare --mount --map-root-user true 2>/dev/null; then
    exec unshare --mount --map-root-user env FERROX_PLUGINS_COVERED=1 "$0" "$@"
fi
if [ "${FERROX_PLUGINS_COVERED:-}" = 1 ]; then
    for folder in "${folders[@]}"; do
        [ -d "$folder" ] && mount -t tmpfs -o ro,mode=0755 ferrox-empty "$folder"
    done
else
    echo "without-installed-plugins: no private mount namespace here; installed plug-ins stay visible" >&2
fi
exec "$@"
