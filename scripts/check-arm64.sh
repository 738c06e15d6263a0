#!/usr/bin/env bash
# Builds Kestrolux for the board's architecture (64-bit ARM) and runs its tests
# under user-mode emulation, all but those labelled "native-only", which need what
# the emulator cannot give. Usage: check-arm64.sh [dir], default build-arm64; the
# folder keeps the sysroot, its downloads and the build tree between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-arm64}
"$root/scripts/install-deps.sh"
"$root/scripts/make-arm64-sysroot.sh" "$root/$dir"
"$root/scripts/build.sh" "$dir/tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DKESTROLUX_SYSROOT="$root/$dir/sysroot"
(cd "$root/$dir/tree" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE native-only)
