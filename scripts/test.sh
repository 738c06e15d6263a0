#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full
# build, the program on a real kernel's displays in a virtual machine, then the
# unit tests again under AddressSanitizer and UBSan, then the tests built for
# the board's architecture under emulation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" build -DKESTROLUX_WITH_TESTS=ON
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
"$root/scripts/check-display-vm.sh"
"$root/scripts/build.sh" build-asan -DKESTROLUX_SANITIZE=ON -DKESTROLUX_WITH_UI=OFF
(cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -L unit)
"$root/scripts/check-arm64.sh"
