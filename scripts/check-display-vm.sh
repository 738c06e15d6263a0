#!/usr/bin/env bash
# Shows the real program on the displays of a real kernel. Boots Debian's own
# kernel in a virtual machine (QEMU without KVM) whose root is this machine's,
# shared read-only over 9p under a writable layer in memory, and runs
# build/kestrolux there in demo mode with its display left to the program. The
# machine's screen, dumped through QEMU's monitor, must show the main screen's
# colours, and the program's display line must name the expected device.
#
# Usage: check-display-vm.sh [layout...], by default card0 card1 fb16 tty1 late tap systemd aloop:
#   card0  the display on card0 (bochs), drawn through Qt's DRM path
#   card1  a render-only card0 (vgem) and the display on card1 (bochs)
#   fb16   a framebuffer only (vesafb, 16 bits, kernel options vga=0x317 nomodeset)
#   fb24   the same with 24 bits (vga=0x318): Qt's linuxfb shows red and blue swapped
#   tty1   card1's layout, the board's, with the program started as the service
#          unit starts it (its own user in the unit's groups, udev running, tty1
#          its controlling terminal): text written to tty1 once the screen shows
#          must not appear on it
#   late   no display driver at the start: the program runs offscreen; bochs,
#          loaded 20 s after the program said so, must then be shown
#   tap    card1's layout as in tty1 with a virtual tablet: a tap on the gear
#          opens the settings, a tap on a switch flips it once
#   systemd card1's layout with systemd as the first process over the same
#          root: the program and its unit installed as the README says, for a
#          user of its own and then for the board's ordinary user; the main
#          screen without a login prompt, a restart from the settings page,
#          `systemctl restart` and `systemctl stop` recorded as success, and
#          the login prompt back on tty1 after the stop, also after one while
#          systemd waits to start the program again after its own restart
#   aloop  no display; the kernel's loopback card (snd-aloop) and Debian's own
#          ALSA configuration, no sound server: with a 1 kHz tone played into
#          the card, the program with its default settings and beside it one
#          with the card named from its own list must each capture a minute
#          without a loss and read the tone's loudness; an unbind of the card
#          through sysfs must be a loss within 2 s, its bind a reconnect
#          (tests/display_vm/capture_check.py, run inside the machine). It runs
#          KX_CAPTURE_PROGRAM, by default build/kestrolux; with
#          KX_CAPTURE_MEASURE=SECONDS it gives figures instead: losses, loudness
#          and overruns beside those of arecord over that time.
# build-vm/ keeps the kernel package, so a repeated run downloads nothing, and
# the kernel and initramfs made from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build-vm
program=$root/build/kestrolux
started=$SECONDS

if [ "$(uname -m)" != x86_64 ]; then
  echo "display check: left out, its virtual machine runs this machine's programs as x86-64" >&2
  exit 0
fi
if [ ! -x "$program" ]; then
  echo "display check: $program is missing; build it first (scripts/build.sh build)" >&2
  exit 1
fi
case "$root" in
  *[[:space:]]*)
    echo "display check: the kernel command line cannot carry the path $root" >&2
    exit 1
    ;;
esac
layouts=("$@")
[ ${#layouts[@]} -gt 0 ] || layouts=(card0 card1 fb16 tty1 late tap systemd aloop)
for layout in "${layouts[@]}"; do
  case "$layout" in
    card0 | card1 | fb16 | fb24 | tty1 | late | tap | systemd | aloop) ;;
    *)
      echo "display check: no layout $layout" \
        "(card0, card1, fb16, fb24, tty1, late, tap, systemd, aloop)" >&2
      exit 2
      ;;
  esac
done
mkdir -p "$work"

# What the check leaves unfinished is removed when it ends, however it ends.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
# Folders of an earlier run that was killed before it could remove them.
rm -rf "$work"/unpack.* "$work/download"

# Stops the check with one line.
give_up() {
  echo "display check: $*" >&2
  exit 1
}

# apt's own line on what failed, out of its output.
apt_error() {
  grep -m 1 '^E:' <<<"$1" || grep -m 1 '^Err:' <<<"$1" || echo "$2"
}

# Sets `kernel_deb` to the package of Debian's current kernel, downloaded once.
find_kernel_package() {
  local name output sudo_cmd=()
  kernel_deb=$(compgen -G "$work/linux-image-*.deb" | head -n 1 || true)
  [ -z "$kernel_deb" ] || return 0
  name=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-.*\)$/\1/p' | head -n 1)
  if [ -z "$name" ]; then
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    if ! output=$("${sudo_cmd[@]}" apt-get -q update 2>&1); then
      give_up "apt cannot read Debian's package lists, so the kernel package linux-image-amd64" \
        "cannot be found ($(apt_error "$output" "apt-get update failed"))"
    fi
    name=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-.*\)$/\1/p' | head -n 1)
  fi
  [ -n "$name" ] || give_up "apt knows no package linux-image-amd64"
  echo "display check: downloading $name" >&2
  scratch+=("$work/download")
  mkdir -p "$work/download"
  # As root apt would try to download as its own user, who cannot write here.
  if ! output=$(cd "$work/download" && apt-get -q -o APT::Sandbox::User="$(id -un)" download "$name" 2>&1); then
    give_up "cannot download the kernel package $name: $(apt_error "$output" "apt-get download failed")"
  fi
  kernel_deb=$(compgen -G "$work/download/linux-image-*.deb" | head -n 1 || true)
  [ -n "$kernel_deb" ] || give_up "apt downloaded no file for the kernel package $name"
  mv "$kernel_deb" "$work/"
  kernel_deb=$work/$(basename "$kernel_deb")
}

# The kernel and an initramfs of busybox, the guest's init and the modules it
# loads with their dependencies; made again when one of their sources changed.
prepare_machine() {
  local deb=$1 key tmp version modules line file wanted
  key=$(printf '%s\n' "$(basename "$deb")" "$(sha256sum "$0" "$root/tests/display_vm/init")" \
    "$(dpkg-query -W busybox-static)")
  if [ -f "$work/machine.key" ] && [ "$key" = "$(cat "$work/machine.key")" ]; then
    return
  fi
  tmp=$(mktemp -d "$work/unpack.XXXXXX")
  scratch+=("$tmp")
  if ! dpkg -x "$deb" "$tmp/kernel"; then
    rm -f "$deb"
    give_up "cannot unpack the kernel package $deb; removed, the next run downloads it again"
  fi
  version=$(ls "$tmp/kernel/lib/modules")
  modules=$tmp/kernel/lib/modules/$version
  busybox depmod -b "$tmp/kernel" "$version"

  mkdir -p "$tmp/initramfs"/{bin,dev,proc,sys,lib/modules/"$version"}
  cp /bin/busybox "$tmp/initramfs/bin/"
  cp "$root/tests/display_vm/init" "$tmp/initramfs/init"
  for wanted in virtio_pci 9pnet_virtio 9p overlay vgem bochs virtio_input evdev snd_aloop; do
    # modules.dep: "kernel/…/name.ko: every module it needs".
    line=$(awk -v m="$wanted" '{ n = $1; sub(/:$/, "", n); sub(/.*\//, "", n); sub(/\.ko.*/, "", n);
      gsub(/-/, "_", n); if (n == m) print }' "$modules/modules.dep")
    if [ -z "$line" ]; then
      echo "display check: the kernel $version has no module $wanted" >&2
      exit 1
    fi
    for file in ${line/:/}; do
      if [ ! -e "$tmp/initramfs/lib/modules/$version/$file" ]; then
        mkdir -p "$(dirname "$tmp/initramfs/lib/modules/$version/$file")"
        cp "$modules/$file" "$tmp/initramfs/lib/modules/$version/$file"
        grep "^$file:" "$modules/modules.dep" >>"$tmp/initramfs/lib/modules/$version/modules.dep"
      fi
    done
  done
  (cd "$tmp/initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initrd.gz"
  cp "$tmp/kernel/boot/vmlinuz-$version" "$work/vmlinuz"
  rm -rf "$tmp"
  echo "$key" >"$work/machine.key"
}

# Boots the machine in one layout and watches its screen.
check_layout() {
  local layout=$1 devices=() kernel_options="" init_options="" expected size watch_options=() run
  local seconds=240 machine_program=$program
  local card0="card0, Anschluss Virtual-1 verbunden (1280x800): Qt zeichnet per DRM"
  local card1="card1, Anschluss Virtual-1 verbunden (1280x800): über /dev/fb0 (32 Bit)"
  case "$layout" in
    card0 | card1 | tty1 | late | tap | systemd)
      devices=(-vga none -device bochs-display,xres=1280,yres=800)
      size=1280x800
      ;;&
    card0)
      init_options="kx_drivers=bochs"
      expected=$card0
      ;;
    card1)
      init_options="kx_drivers=vgem,bochs"
      expected=$card1
      ;;
    tty1)
      init_options="kx_drivers=vgem,bochs kx_udev=1 kx_service=1"
      expected=$card1
      watch_options=(--tty-text)
      ;;
    late)
      init_options="kx_late=bochs"
      expected=$card0
      # A minute on the board; 20 s are as good a proof that the program keeps
      # looking long after its start, and keep the check short.
      watch_options=(--first-expect "offscreen, kein Bildschirm" --late-after 20)
      ;;
    tap)
      devices+=(-device virtio-tablet-pci)
      init_options="kx_drivers=vgem,bochs,virtio_input,evdev kx_udev=1 kx_service=1"
      expected=$card1
      watch_options=(--tap)
      ;;
    systemd)
      init_options="kx_drivers=vgem,bochs kx_systemd=1"
      expected=$card1
      watch_options=(--systemd "$root")
      seconds=420
      ;;
    fb16)
      devices=(-vga std)
      kernel_options="vga=0x317 nomodeset"
      expected="Framebuffer /dev/fb0 (VESA VGA, 1024x768, 16 Bit)"
      size=1024x768
      ;;
    fb24)
      devices=(-vga std)
      kernel_options="vga=0x318 nomodeset"
      expected="Framebuffer /dev/fb0 (VESA VGA, 1024x768, 24 Bit)"
      size=1024x768
      watch_options=(--swapped)
      ;;
    aloop)
      init_options="kx_drivers=snd_aloop kx_capture_check=$root/tests/display_vm/capture_check.py"
      machine_program=${KX_CAPTURE_PROGRAM:-$program}
      if [ -n "${KX_CAPTURE_MEASURE:-}" ]; then
        init_options+=" kx_capture_measure=$KX_CAPTURE_MEASURE"
        seconds=$((KX_CAPTURE_MEASURE + 240))
      fi
      ;;
  esac
  run=$work/run-$layout
  rm -rf "$run"
  mkdir -p "$run"
  echo "display check $layout:"
  # The watcher ends the machine; the time limit is for a machine that hangs.
  # The second serial port carries the watcher's commands to the machine's init
  # (under systemd to its agent, which answers on it).
  timeout --kill-after=10 $((seconds + 60)) qemu-system-x86_64 -machine q35 -accel tcg -m 1024 \
    -smp 2 -nodefaults -no-user-config -display none -nic none "${devices[@]}" \
    -serial "file:$run/console.log" -serial "unix:$run/control.sock,server=on,wait=off" \
    -qmp "unix:$run/qmp.sock,server=on,wait=off" -no-reboot \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.gz" \
    -append "$kernel_options console=ttyS0 quiet panic=-1 $init_options kx_program=$machine_program" \
    >"$run/qemu.log" 2>&1 &
  local qemu=$! status=0
  if [ "$layout" = aloop ]; then
    # The check runs inside the machine, which powers off when it ends.
    wait "$qemu" || true
    tr -d '\r' <"$run/console.log" | sed -n 's/^kx-vm: capture /  /p'
    if ! grep -Eq '^kx-vm: capture (check passed|measurement done)' "$run/console.log"; then
      echo "  FAILED: $(tr -d '\r' <"$run/console.log" | grep -m 1 '^kx-vm: ERROR' || echo "no verdict")" >&2
      echo "  end of the machine's console:" >&2
      tail -n 25 "$run/console.log" >&2
      status=1
    fi
  else
    python3 "$root/tests/display_vm/watch_screen.py" --qmp "$run/qmp.sock" --machine-pid "$qemu" \
      --control "$run/control.sock" --console "$run/console.log" --screen "$run/screen.ppm" \
      --expect "$expected" --size "$size" --timeout "$seconds" "${watch_options[@]}" || status=1
  fi
  if [ "$status" -ne 0 ]; then
    kill "$qemu" 2>/dev/null || true
  fi
  wait "$qemu" || true
  if [ "$status" -ne 0 ]; then
    [ ! -s "$run/qemu.log" ] || echo "  QEMU: $(tail -n 5 "$run/qemu.log")" >&2
    echo "display check $layout failed; its files are in $run" >&2
    exit 1
  fi
}

find_kernel_package
prepare_machine "$kernel_deb"
# The machines run side by side, each on two emulated processors.
machines=()
for layout in "${layouts[@]}"; do
  check_layout "$layout" >"$work/$layout.out" 2>&1 &
  machines+=($!)
done
failed=()
for i in "${!layouts[@]}"; do
  wait "${machines[$i]}" || failed+=("${layouts[$i]}")
  cat "$work/${layouts[$i]}.out"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "display check: ${failed[*]} failed" >&2
  exit 1
fi
echo "display check: ${layouts[*]} passed in $((SECONDS - started)) s"
