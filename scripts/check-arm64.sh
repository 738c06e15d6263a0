#!/usr/bin/env bash
# Builds Kestrolux for the board's architecture (64-bit ARM) and runs its tests
# under user-mode emulation, all but those labelled "native-only", which need what
# the emulator cannot give; first checks that Debian's arm64 archive has every
# package the two commands ask for there. Usage: check-arm64.sh [dir], default
# build-arm64; the folder keeps the sysroot, its downloads and the build tree
# between runs. On an arm64 machine the native tests already were that run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-arm64}
if [ "$(dpkg --print-architecture)" = arm64 ]; then
  echo "arm64 check: this machine is arm64, the native tests already ran on the board's" \
    "architecture and its packages installed here" >&2
  exit 0
fi
"$root/scripts/install-deps.sh" test
"$root/scripts/make-arm64-sysroot.sh" "$root/$dir"
"$root/scripts/check-arm64-packages.sh" "$root/$dir"
"$root/scripts/build.sh" "$dir/tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DKESTROLUX_SYSROOT="$root/$dir/sysroot"
(cd "$root/$dir/tree" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE native-only)
