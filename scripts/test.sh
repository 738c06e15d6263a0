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
# display check, which leave the processors room; the build does not. The job
# runs in a process group of its own: a stage that fails, or an interruption,
# ends it with everything it started. Once it has been waited for, its number
# may belong to another process and nothing is signalled any more.
arm64_log=$(mktemp)
arm64_prepare=
stop_arm64_prepare() {
  if [ -n "$arm64_prepare" ]; then
    kill -TERM -- "-$arm64_prepare" 2>/dev/null || true
    wait "$arm64_prepare" 2>/dev/null || true
    arm64_prepare=
  fi
  rm -f "$arm64_log"
}
trap stop_arm64_prepare EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
set -m
"$root/scripts/check-arm64.sh" prepare >"$arm64_log" 2>&1 &
arm64_prepare=$!
set +m
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
"$root/scripts/check-display-vm.sh"
# Line tables are all the sanitizer's reports need; full debug information would
# make this tree take half as long again to build.
"$root/scripts/build.sh" build-asan -DKESTROLUX_SANITIZE=ON -DKESTROLUX_WITH_UI=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
(cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 600 -L unit)
prepared=0
wait "$arm64_prepare" || prepared=$?
arm64_prepare=
cat "$arm64_log" >&2
[ "$prepared" -eq 0 ] || exit "$prepared"
"$root/scripts/check-arm64.sh" run
