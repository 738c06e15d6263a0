#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full
# build, the program on a real kernel's displays in a virtual machine, then the
# unit tests again under AddressSanitizer and UBSan, then the tests built for
# the board's architecture under emulation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" build -DKESTROLUX_WITH_TESTS=ON
# The board's packages are fetched and unpacked beside the native tests and the
# display check, which leave the processors room; the build does not.
arm64_log=$(mktemp)
"$root/scripts/check-arm64.sh" prepare >"$arm64_log" 2>&1 &
arm64_prepare=$!
trap 'kill "$arm64_prepare" 2>/dev/null || true; rm -f "$arm64_log"' EXIT
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
"$root/scripts/check-display-vm.sh"
# Line tables are all the sanitizer's reports need; full debug information would
# make this tree take half as long again to build.
"$root/scripts/build.sh" build-asan -DKESTROLUX_SANITIZE=ON -DKESTROLUX_WITH_UI=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
(cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -L unit)
prepared=0
wait "$arm64_prepare" || prepared=$?
cat "$arm64_log" >&2
[ "$prepared" -eq 0 ] || exit "$prepared"
"$root/scripts/check-arm64.sh" run
