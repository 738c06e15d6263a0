# shellcheck shell=bash
# Sourced by the arm64 scripts: apt for Debian's arm64 archive. It reads this
# machine's sources and settings, but keeps its arm64 package lists, an empty
# status and its downloads in <work dir>/apt, so the machine's own package setup
# is left alone. `arm64_apt <work dir>` sets apt_dir and apt_opts.
arm64_apt() {
  apt_dir=$1/apt
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/state/status"
  apt_opts=(
    -o APT::Architecture=arm64 -o APT::Architectures=arm64
    -o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/state/status"
    -o Dir::Cache="$apt_dir/cache" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Install-Recommends=false -o APT::Get::Assume-Yes=true -o quiet=1
  )
}
