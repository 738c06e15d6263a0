#!/usr/bin/env bash
# Builds Kestrolux for the board's architecture (64-bit ARM) and runs its tests
# under user-mode emulation, all but those labelled "native-only", which need what
# the emulator cannot give; first checks that Debian's arm64 archive has every
# package the two commands ask for there.
# Usage: check-arm64.sh [prepare|run] [dir], default build-arm64; the folder keeps
# the sysroot, its downloads and the build tree between runs. `prepare` makes the
# sysroot and checks the packages, `run` builds and tests; without either, both.
# On an arm64 machine the native tests already were that run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step=all
case "${1:-}" in prepare | run) step=$1; shift ;; esac
dir=${1:-build-arm64}
if [ "$(dpkg --print-architecture)" = arm64 ]; then
  [ "$step" = prepare ] && exit 0
  echo "arm64 check: this machine is arm64, the native tests already ran on the board's" \
    "architecture and its packages installed here" >&2
  exit 0
fi
if [ "$step" != run ]; then
  "$root/scripts/install-deps.sh" test
  "$root/scripts/make-arm64-sysroot.sh" "$root/$dir"
  "$root/scripts/check-arm64-packages.sh" "$root/$dir"
fi
[ "$step" != prepare ] || exit 0
# A sysroot made by `prepare` is kept as it is.
"$root/scripts/make-arm64-sysroot.sh" "$root/$dir"
# Line tables are all a backtrace under the emulator needs; full debug
# information would make the tree take half as long again to build.
"$root/scripts/build.sh" "$dir/tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DKESTROLUX_SYSROOT="$root/$dir/sysroot" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
(cd "$root/$dir/tree" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE native-only)
