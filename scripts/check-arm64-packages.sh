#!/usr/bin/env bash
# Checks that Debian's arm64 archive has every package that scripts/run.sh and
# scripts/test.sh ask for on an arm64 machine such as the board: apt resolves
# both sets for arm64 with the private package lists of the arm64 work folder.
# Usage: check-arm64-packages.sh <work dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
# shellcheck source=arm64-apt.sh
source "$here/arm64-apt.sh"
arm64_apt "$work"
apt-get "${apt_opts[@]}" update >/dev/null

for set in run test; do
  list=$("$here/install-deps.sh" --list "$set" arm64)
  mapfile -t packages <<<"$list"
  # A name that another package only provides would count as missing on every run.
  absent=$(apt-cache "${apt_opts[@]}" policy "${packages[@]}" |
    awk '/^[^ ]/ { name = $1 } /^  Candidate: \(none\)/ { sub(":$", "", name); print name }')
  if [ -n "$absent" ]; then
    echo "error: on an arm64 machine, scripts/$set.sh asks for packages that Debian's" \
      "arm64 archive does not have: ${absent//$'\n'/ }" >&2
    exit 1
  fi
  if ! output=$(apt-get "${apt_opts[@]}" install --simulate "${packages[@]}" 2>&1); then
    echo "error: on an arm64 machine, the packages of scripts/$set.sh cannot be installed:" >&2
    grep '^E:' <<<"$output" >&2 || echo "$output" >&2
    exit 1
  fi
  echo "arm64 packages: the $set set (${#packages[@]} packages) installs on arm64" >&2
done
