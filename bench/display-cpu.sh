#!/usr/bin/env bash
# Whole-process CPU of Kestrolux (demo mode, software scene graph) next to the
# least a Qt Quick program spends to show a changing picture: bare_image_window,
# one window-sized image replaced every tick. Both run at the same time, so they
# see the same machine, each in a window of the same size at the same rate, under
# the offscreen platform and, when Xvfb is installed, in an X11 window.
#
# Usage: bench/display-cpu.sh [build dir]   (default: build)
# Environment: RUNS (rounds of every case, default 1), SECONDS_PER_RUN (default 30),
#   WARMUP (seconds before measuring, default 5), CASES (default below, each
#   platform:WIDTHxHEIGHT@FPS with platform offscreen or x11).
# CPU is user + system time of the whole process over the measured seconds, in
# percent of one core. A benchmark, not a test: nothing here passes or fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
kestrolux="$build/kestrolux"
bare="$build/bench/display/bare_image_window"
for bin in "$kestrolux" "$bare"; do
    [[ -x $bin ]] || { echo "missing $bin: build the project first" >&2; exit 1; }
done

runs=${RUNS:-1}
seconds=${SECONDS_PER_RUN:-30}
warmup=${WARMUP:-5}
cases=${CASES:-"offscreen:1024x600@30 offscreen:1920x1080@30 x11:1024x600@30 x11:1920x1080@30 x11:1920x1080@60"}
ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# User + system clock ticks of a process and all its threads.
cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}

# A display number no X server uses.
free_display() {
    local n=$1
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    echo "$n"
}

# Starts an X server of full-HD size and sets `display` to its name.
start_xvfb() {
    local n
    n=$(free_display "$1")
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        [[ -e /tmp/.X11-unix/X$n ]] && break
        sleep 0.1
    done
    display=":$n"
}

# One round of one case: both programs started together, measured over the
# same seconds, then stopped. Sets `result` to "kestrolux_percent bare_percent".
measure() {
    local platform=$1 width=$2 height=$3 fps=$4
    local home="$work/home"
    mkdir -p "$home"
    rm -f "$home/kestrolux.json"
    # No status source: the program must not reach out while it is measured.
    printf '{"ha_url": "", "inputs_url": "", "web_port": %d, "frame_rate": %d}\n' \
        $((20000 + RANDOM % 20000)) "$fps" >"$home/kestrolux.json"

    local k_env=(QT_QPA_PLATFORM=offscreen) b_env=(QT_QPA_PLATFORM=offscreen)
    if [[ $platform = x11 ]]; then
        start_xvfb 90
        k_env=(QT_QPA_PLATFORM=xcb "DISPLAY=$display")
        start_xvfb $((${display#:} + 1))
        b_env=(QT_QPA_PLATFORM=xcb "DISPLAY=$display")
    fi
    env "${k_env[@]}" HOME="$home" KESTROLUX_DEMO=1 \
        "$kestrolux" -qwindowgeometry "${width}x${height}+0+0" >"$work/kestrolux.log" 2>&1 &
    local k=$!
    env "${b_env[@]}" "$bare" "$width" "$height" "$fps" >"$work/bare.log" 2>&1 &
    local b=$!
    pids+=("$k" "$b")
    sleep "$warmup"
    local k0 b0 k1 b1
    k0=$(cpu_ticks "$k")
    b0=$(cpu_ticks "$b")
    sleep "$seconds"
    k1=$(cpu_ticks "$k")
    b1=$(cpu_ticks "$b")
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
    result=$(awk -v k=$((k1 - k0)) -v b=$((b1 - b0)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%.1f %.1f", 100 * k / t / s, 100 * b / t / s }')
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; ${seconds} s per run"
printf '%-11s %-10s %4s %5s %12s %12s %7s\n' platform size fps run kestrolux bare ratio
for spec in $cases; do
    platform=${spec%%:*}
    rest=${spec#*:}
    size=${rest%@*}
    fps=${rest#*@}
    if [[ $platform = x11 ]] && ! command -v Xvfb >/dev/null; then
        echo "$spec: skipped, Xvfb is not installed"
        continue
    fi
    for run in $(seq "$runs"); do
        measure "$platform" "${size%x*}" "${size#*x}" "$fps"
        read -r k b <<<"$result"
        ratio=$(awk -v k="$k" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", k / b; else print "-" }')
        printf '%-11s %-10s %4s %5s %11s%% %11s%% %7s\n' "$platform" "$size" "$fps" "$run" \
            "$k" "$b" "$ratio"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
