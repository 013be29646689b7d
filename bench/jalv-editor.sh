#!/usr/bin/env bash
# Ferrox's window in a real LV2 host, the way a user meets it, against the host's own generic
# controls for the same plug-in and against a peer equaliser's window: jalv with its GTK UI on
# Xvfb, JACK's dummy driver, and a metronome into the plug-in so that the meter moves.
#
#   bench/jalv-editor.sh [ROUNDS] [FERROX_LV2_DIR...]
#
# ROUNDS defaults to 3; each directory holding a ferrox.lv2 bundle (or an earlier release's
# Ferrox.lv2, JUCE's wrapper) is measured in turn (default: this tree's Release build), so an
# older build can be compared in the same run. Figures are
# medians over the rounds:
#   first window  launch until the host has shown the window and painted it (the process's CPU
#                 has gone quiet: under 10 % over the next 200 ms)
#   resident      the host's resident memory with the window open (against the generic
#                 controls' row, what the plug-in's own window adds)
#   CPU           the host process's CPU over 10 s with the window open and the meter moving
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
shift || true
ferrox_dirs=("$@")
[ ${#ferrox_dirs[@]} -gt 0 ] || ferrox_dirs=(build/lv2)

ferrox_uri=https://tessary.audio/plugins/ferrox/stereo
earlier_uri=https://tessary.audio/plugins/ferrox
peer_uri=http://gareus.org/oss/lv2/fil4#stereo

if [ -z "${FERROX_JALV_DISPLAY_READY:-}" ]; then
    packages=(jalv jackd2 x42-plugins xdotool xvfb x11-utils)
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    FERROX_JALV_DISPLAY_READY=1 exec tools/xvfb-session.sh 1440x900 "$0" "$rounds" "${ferrox_dirs[@]}"
fi

ticks_per_second=$(getconf CLK_TCK)
work=$(mktemp -d)
server=ferrox-jalv-$$
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jalv_pid="" metro_pid=""
cleanup() {
    for pid in $jalv_pid $metro_pid $jackd_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
jack_wait -w -t 10 >/dev/null
jack_metro -n metro -b 120 -f 880 -A 0.5 -D 60 >/dev/null 2>&1 &
metro_pid=$!

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One launch of the host: prints "first-window-ms resident-MB cpu-percent".
measure() {
    local lv2_path=$1 uri=$2
    shift 2
    local start
    start=$(now_ms)
    LV2_PATH="$lv2_path" jalv.gtk3 --jack-name=bench -x "$@" "$uri" >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    timeout 30 xdotool search --sync --onlyvisible --pid "$jalv_pid" >/dev/null

    local quiet_since="" last_ticks ticks t
    last_ticks=$(cpu_ticks "$jalv_pid")
    for _ in $(seq 300); do
        sleep 0.05
        t=$(now_ms)
        ticks=$(cpu_ticks "$jalv_pid")
        if [ $(( (ticks - last_ticks) * 1000 / ticks_per_second )) -le 10 ]; then
            [ -n "$quiet_since" ] || quiet_since=$t
            [ $(( t - quiet_since )) -ge 200 ] && break
        else
            quiet_since=""
        fi
        last_ticks=$ticks
    done
    local first=$(( ${quiet_since:-$(now_ms)} - start ))
    local resident
    resident=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$jalv_pid/status")

    for port in $(jack_lsp -p bench: | awk '/^bench:/ { name = $1 } /input/ && name ~ /in/ { print name }'); do
        jack_connect metro:120_bpm "$port" 2>/dev/null || true
    done
    local before after
    before=$(cpu_ticks "$jalv_pid")
    sleep 10
    after=$(cpu_ticks "$jalv_pid")
    local cpu
    cpu=$(awk -v d=$(( after - before )) -v hz="$ticks_per_second" 'BEGIN { printf "%.1f", 100 * d / hz / 10 }')

    kill "$jalv_pid"
    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    echo "$first $resident $cpu"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A results
cases=()
for dir in "${ferrox_dirs[@]}"; do
    if [ -d "$dir/ferrox.lv2" ]; then
        cases+=("Ferrox ($dir)|$(realpath "$dir"):/usr/lib/lv2|$ferrox_uri|")
    elif [ -d "$dir/Ferrox.lv2" ]; then
        cases+=("Ferrox ($dir)|$(realpath "$dir"):/usr/lib/lv2|$earlier_uri|")
    else
        echo "no ferrox.lv2 in $dir" >&2
        exit 1
    fi
done
cases+=("Ferrox, generic controls|$(realpath "${ferrox_dirs[0]}"):/usr/lib/lv2|$ferrox_uri|-g")
cases+=("x42 fil4|/usr/lib/lv2|$peer_uri|")
cases+=("x42 fil4, generic controls|/usr/lib/lv2|$peer_uri|-g")

for round in $(seq "$rounds"); do
    for c in "${cases[@]}"; do
        IFS='|' read -r name path uri flag <<<"$c"
        results[$name]+="$(measure "$path" "$uri" $flag)"$'\n'
    done
    echo "round $round of $rounds done" >&2
done

printf '%-52s %14s %12s %10s\n' "host window (median of $rounds)" "first window" "resident" "CPU"
for c in "${cases[@]}"; do
    IFS='|' read -r name _ <<<"$c"
    rows=$(printf '%s' "${results[$name]}" | sed '/^$/d')
    printf '%-52s %11s ms %9s MB %8s %%\n' "$name" \
        "$(cut -d' ' -f1 <<<"$rows" | median)" "$(cut -d' ' -f2 <<<"$rows" | median)" "$(cut -d' ' -f3 <<<"$rows" | median)"
done
