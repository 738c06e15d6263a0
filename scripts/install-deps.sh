#!/usr/bin/env bash
# Installs the Debian 12 packages of one set: "run", what building and running
# Kestrolux need (scripts/run.sh), or "test", those and what the tests add
# (scripts/test.sh). The sets are scripts/packages/run.txt and test.txt. Does
# nothing when they are all present; uses sudo when not root.
#   install-deps.sh run|test               installs what is missing
#   install-deps.sh --list run|test ARCH   prints the set for a Debian architecture
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: install-deps.sh run|test, or install-deps.sh --list run|test ARCH" >&2
  exit 2
}

# Fills `packages` with the set for the Debian architecture.
read_set() {
  local set=$1 arch=$2 file name qualifier rest
  local files=("$here/packages/run.txt")
  case "$set" in
    run) ;;
    test) files+=("$here/packages/test.txt") ;;
    *) usage ;;
  esac
  packages=()
  for file in "${files[@]}"; do
    while read -r name qualifier rest; do
      [ -n "$name" ] || continue
      if [ -n "$rest" ] || ! [[ -z "$qualifier" || "$qualifier" =~ ^\[!?[a-z0-9]+\]$ ]]; then
        echo "error: $file: '$name $qualifier $rest' is not one package with an architecture" >&2
        exit 1
      fi
      case "$qualifier" in
        "[!$arch]") continue ;;    # every architecture but this one
        "" | "[$arch]" | "[!"*) ;; # all, this one, or all but another one
        *) continue ;;             # another architecture only
      esac
      packages+=("$name")
    done < <(sed 's/#.*//' "$file")
  done
}

if [ "${1:-}" = --list ]; then
  [ $# -eq 3 ] || usage
  read_set "$2" "$3"
  printf '%s\n' "${packages[@]}"
  exit 0
fi
[ $# -eq 1 ] || usage
read_set "$1" "$(dpkg --print-architecture)"

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
