#!/usr/bin/env bash
# Configures and builds one build tree. Usage: build.sh <dir> [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift

# Kilobytes of memory this build may use: what the kernel calls available, and
# no more than the limit of this process's control group leaves.
available_kb() {
  local kb group limit used
  kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  [ -n "$kb" ] || kb=$(($(nproc) * 700 * 1024))
  group=/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup 2>/dev/null || true)
  if [ -r "$group/memory.max" ] && [ -r "$group/memory.current" ]; then
    limit=$(cat "$group/memory.max")
    used=$(cat "$group/memory.current")
    if [ "$limit" != max ] && [ $(((limit - used) / 1024)) -lt "$kb" ]; then
      kb=$(((limit - used) / 1024))
    fi
  fi
  echo "$kb"
}

# One compiler process takes up to about 600 MB on a heavy test file and 400 MB
# on a file of the program; 700 MB a job leaves room for the linker and the rest
# of the system, so a 2 GB board builds with two jobs instead of running out.
jobs=$(($(available_kb) / (700 * 1024)))
[ "$jobs" -le "$(nproc)" ] || jobs=$(nproc)
[ "$jobs" -ge 1 ] || jobs=1

cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs"
