#!/usr/bin/env bash
# Shows the real program on the displays of a real kernel. Boots Debian's own
# kernel in a virtual machine (QEMU without KVM) whose root is this machine's,
# shared read-only over 9p under a writable layer in memory, and runs
# build/kestrolux there in demo mode with its display left to the program. The
# machine's screen, dumped through QEMU's monitor, must show the main screen's
# colours, and the program's display line must name the expected device.
#
# Usage: check-display-vm.sh [layout...], by default card0 card1 fb16:
#   card0  the display on card0 (bochs), drawn through Qt's DRM path
#   card1  a render-only card0 (vgem) and the display on card1 (bochs)
#   fb16   a framebuffer only (vesafb, 16 bits, kernel options vga=0x317 nomodeset)
#   fb24   the same with 24 bits (vga=0x318): Qt's linuxfb shows red and blue swapped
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
[ ${#layouts[@]} -gt 0 ] || layouts=(card0 card1 fb16)
for layout in "${layouts[@]}"; do
  case "$layout" in
    card0 | card1 | fb16 | fb24) ;;
    *)
      echo "display check: no layout $layout (card0, card1, fb16, fb24)" >&2
      exit 2
      ;;
  esac
done
mkdir -p "$work"

# The package of Debian's current kernel, downloaded once.
kernel_package() {
  local found name
  found=$(compgen -G "$work/linux-image-*.deb" | head -n 1 || true)
  if [ -n "$found" ]; then
    echo "$found"
    return
  fi
  name=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-.*\)$/\1/p' | head -n 1)
  if [ -z "$name" ]; then
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update >/dev/null
    name=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-.*\)$/\1/p' | head -n 1)
  fi
  if [ -z "$name" ]; then
    echo "display check: apt knows no package linux-image-amd64" >&2
    exit 1
  fi
  echo "display check: downloading $name" >&2
  rm -rf "$work/download"
  mkdir -p "$work/download"
  # As root apt would try to download as its own user, who cannot write here.
  (cd "$work/download" && apt-get -q -o APT::Sandbox::User="$(id -un)" download "$name" >&2)
  mv "$work/download"/linux-image-*.deb "$work/"
  rmdir "$work/download"
  compgen -G "$work/linux-image-*.deb" | head -n 1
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
  dpkg -x "$deb" "$tmp/kernel"
  version=$(ls "$tmp/kernel/lib/modules")
  modules=$tmp/kernel/lib/modules/$version
  busybox depmod -b "$tmp/kernel" "$version"

  mkdir -p "$tmp/initramfs"/{bin,dev,proc,sys,lib/modules/"$version"}
  cp /bin/busybox "$tmp/initramfs/bin/"
  cp "$root/tests/display_vm/init" "$tmp/initramfs/init"
  for wanted in virtio_pci 9pnet_virtio 9p overlay vgem bochs; do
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
  local layout=$1 devices=() kernel_options="" drivers="" expected size watch_options=() run
  case "$layout" in
    card0 | card1)
      devices=(-vga none -device bochs-display,xres=1280,yres=800)
      size=1280x800
      ;;&
    card0)
      drivers=bochs
      expected="card0, Anschluss Virtual-1 verbunden (1280x800): Qt zeichnet per DRM"
      ;;
    card1)
      drivers=vgem,bochs
      expected="card1, Anschluss Virtual-1 verbunden (1280x800): über /dev/fb0 (32 Bit)"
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
  esac
  run=$work/run-$layout
  rm -rf "$run"
  mkdir -p "$run"
  echo "display check $layout:"
  # The watcher ends the machine; the time limit is for a machine that hangs.
  timeout --kill-after=10 240 qemu-system-x86_64 -machine q35 -accel tcg -m 1024 -smp 2 \
    -nodefaults -no-user-config -display none -nic none "${devices[@]}" \
    -serial "file:$run/console.log" -qmp "unix:$run/qmp.sock,server=on,wait=off" -no-reboot \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.gz" \
    -append "$kernel_options console=ttyS0 quiet panic=-1 kx_drivers=$drivers kx_program=$program" \
    >"$run/qemu.log" 2>&1 &
  local qemu=$! status=0
  python3 "$root/tests/display_vm/watch_screen.py" --qmp "$run/qmp.sock" --machine-pid "$qemu" \
    --console "$run/console.log" --screen "$run/screen.ppm" --expect "$expected" --size "$size" \
    --timeout 180 "${watch_options[@]}" || status=1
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

prepare_machine "$(kernel_package)"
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
