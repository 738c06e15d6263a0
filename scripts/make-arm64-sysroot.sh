#!/usr/bin/env bash
# Makes a sysroot of Debian's arm64 packages for cross-building and emulated
# testing. Usage: make-arm64-sysroot.sh <work dir>; the sysroot is <work dir>/sysroot.
#
# The machine's own package setup is left alone: apt keeps its arm64 package
# lists, status and downloads under <work dir> (arm64-apt.sh), and the packages
# are only unpacked (dpkg -x).
# Every package takes the version this machine has installed where the archive
# still offers it, else the archive's current one; the libraries we build against
# must match the machine's upstream versions, since the build uses the machine's
# Qt tools. A finished sysroot is kept and reused until the machine's versions of
# its packages or this script change.
set -euo pipefail
export LC_ALL=C

# What the build and the tests link and load; apt adds the dependencies.
wanted=(
  libc6-dev libstdc++-12-dev
  libfftw3-dev libebur128-dev libtbb-dev nlohmann-json3-dev libmicrohttpd-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-declarative-dev
  qml6-module-qtquick qml6-module-qtqml-workerscript qml6-module-qtquick-window
  # The device-listing tests open the PCMs this package defines.
  libasound2-plugins
)

work=$(mkdir -p "$1" && cd "$1" && pwd)
sysroot=$work/sysroot
key_file=$work/sysroot.key

host_arch=$(dpkg --print-architecture)

# "name version" of every package installed on this machine (its own architecture
# or "all"), for pinning and for the reuse key.
host_versions() {
  dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev} ${Version}\n' |
    awk -v arch="$host_arch" '($2 == arch || $2 == "all") && $3 == "ii" { print $1, $4 }' | sort -u
}

# The reuse key: this script and its apt settings, the wanted list and the
# machine's version of every package in the sysroot ("-" where the machine lacks it).
reuse_key() {
  sha256sum "$0" "$(dirname "$0")/arm64-apt.sh" | cut -d' ' -f1
  printf '%s\n' "${wanted[@]}"
  [ -f "$sysroot/.packages" ] || return 0
  join -a1 -e- -o '1.1,2.2' <(cut -d= -f1 "$sysroot/.packages" | sort) <(host_versions)
}

if [ -f "$key_file" ] && [ -d "$sysroot" ] && cmp -s "$key_file" <(reuse_key); then
  exit 0
fi
echo "Making the arm64 sysroot in $sysroot" >&2

# shellcheck source=arm64-apt.sh
source "$(dirname "$0")/arm64-apt.sh"
arm64_apt "$work"
apt-get "${apt_opts[@]}" update >/dev/null

# "name version" of each package apt would install for the given requests.
closure() {
  apt-get "${apt_opts[@]}" install --simulate "$@" |
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' | sort
}

# "name version" of every version the arm64 archive offers of the given packages.
offered_versions() {
  apt-cache "${apt_opts[@]}" show "$@" | awk '/^Package:/ { p = $2 } /^Version:/ { print p, $2 }' | sort -u
}

upstream() { local v=${1#*:}; echo "${v%-*}"; }

candidates=$(closure "${wanted[@]}")
mapfile -t names < <(cut -d' ' -f1 <<<"$candidates")
offered=$(offered_versions "${names[@]}")
host=$(join <(echo "$candidates") <(host_versions))

pins=()
newer=()
mismatch=0
while read -r name candidate; do
  version=$candidate
  host_version=$(awk -v n="$name" '$1 == n { print $3 }' <<<"$host")
  if [ -n "$host_version" ] && [ "$host_version" != "$candidate" ]; then
    if grep -qxF "$name $host_version" <<<"$offered"; then
      version=$host_version
    else
      newer+=("$name")
      if printf '%s\n' "${wanted[@]}" | grep -qxF "$name" &&
        [ "$(upstream "$host_version")" != "$(upstream "$candidate")" ]; then
        echo "error: $name is $host_version here but $candidate for arm64;" \
          "update this machine's packages (apt-get upgrade)" >&2
        mismatch=1
      fi
    fi
  fi
  pins+=("$name=$version")
done <<<"$candidates"
if [ ${#newer[@]} -gt 0 ]; then
  echo "note: the archive no longer has this machine's versions of ${#newer[@]} packages," \
    "taking its newer ones: ${newer[*]}" >&2
fi
[ "$mismatch" -eq 0 ] || exit 1

final=$(closure "${pins[@]}")
apt-get "${apt_opts[@]}" install --download-only "${pins[@]}" >/dev/null

mapfile -t debs < <(while read -r name version; do
  compgen -G "$apt_dir/cache/archives/${name}_${version//:/%3a}_*.deb"
done <<<"$final")
if [ "${#debs[@]}" -ne "$(wc -l <<<"$final")" ]; then
  echo "error: apt left some of the arm64 packages undownloaded" >&2
  exit 1
fi

# Unpack into a fresh tree, so packages that left the set leave no files behind.
rm -rf "$sysroot.new"
mkdir -p "$sysroot.new"
printf '%s\n' "${debs[@]}" | xargs -P "$(nproc)" -I{} dpkg -x {} "$sysroot.new"

# Links that point to absolute paths would leave the sysroot; make them relative.
find "$sysroot.new" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$sysroot.new$target")" "$link"
done
# The emulator looks up every path in the sysroot first. Programs the tests start
# (sh, stubs on PATH) must be the machine's own, not arm64 ones, and the fonts the
# same as in the native run.
rm -rf "$sysroot.new"/{bin,sbin,usr/bin,usr/sbin,etc/fonts,usr/share/fonts}

echo "${final// /=}" >"$sysroot.new/.packages"
rm -rf "$sysroot"
mv "$sysroot.new" "$sysroot"
reuse_key >"$key_file"
# The downloads of the current set stay for the next change.
find "$apt_dir/cache/archives" -name '*.deb' | { grep -vxFf <(printf '%s\n' "${debs[@]}") || true; } |
  xargs -r rm -f
