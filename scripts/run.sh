#!/usr/bin/env bash
# Installs what is missing, builds Kestrolux (the program alone, without tests
# and benchmarks) and runs it. Without a sound card it runs the demo sweep. The
# program finds its display itself: a window on a desktop, the screen of a
# board, or offscreen when there is none (the settings page is still served,
# its address is printed in the log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" build -DKESTROLUX_WITH_TESTS=OFF
args=("$@")
if ! compgen -G '/dev/snd/pcmC*c' >/dev/null; then
  args+=(--demo)
fi
export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
config="${HOME:-.}/kestrolux.json"
port=$(grep -o '"web_port": *[0-9]*' "$config" 2>/dev/null | grep -o '[0-9]*$' | head -n 1 || true)
echo "Settings page: http://localhost:${port:-8080}/ (also from other machines at this host's address)" >&2
exec "$root/build/kestrolux" "${args[@]}"
