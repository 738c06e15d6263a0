#!/usr/bin/env bash
# Installs what is missing, builds Kestrolux and runs it. Without a sound card
# it runs the demo sweep; without a display it renders offscreen (the settings
# page is still served, its address is printed in the log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build
args=("$@")
if ! compgen -G '/dev/snd/pcmC*c' >/dev/null; then
  args+=(--demo)
fi
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ -w /dev/dri/card0 ]; then
    export QT_QPA_PLATFORM=linuxfb QT_QPA_FB_DRM=1
  else
    export QT_QPA_PLATFORM=offscreen
  fi
fi
export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
config="${HOME:-.}/kestrolux.json"
port=$(grep -o '"web_port": *[0-9]*' "$config" 2>/dev/null | grep -o '[0-9]*$' | head -n 1 || true)
echo "Settings page: http://localhost:${port:-8080}/ (also from other machines at this host's address)" >&2
exec "$root/build/kestrolux" "${args[@]}"
