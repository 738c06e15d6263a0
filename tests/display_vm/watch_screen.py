#!/usr/bin/env python3
"""Watches the display check's virtual machine until the program's main screen shows.

Reads the machine's serial console log for the program's display line, takes
screen dumps through QEMU's monitor (QMP) and looks for the main screen's own
colours in them. Ends the machine. Exit status 0 when the screen showed, 1 with
the reason and the end of the console log when not.

Options: see --help. --expect is the start of the "[main] Anzeige: " line the
program must log; --swapped expects red and blue exchanged, as Qt's linuxfb
shows them on a 24-bit framebuffer.
"""

import argparse
import collections
import json
import os
import socket
import sys
import time

DISPLAY_LINE = "[main] Anzeige: "
# Colours of the main screen that always show, whatever the measured values:
# the window's background, the level panel and the captions above the pictures.
# (name, rgb, share of the screen at least, pixels at least)
COLOURS = [
    ("window background", (0x0D, 0x0D, 0x12), 0.05, 0),
    ("level panel", (0x15, 0x15, 0x1C), 0.03, 0),
    ("captions", (0x7F, 0xD9, 0xE6), 0.0, 20),
]
# A 16-bit screen keeps 5 or 6 bits of each channel.
TOLERANCE = 8


class Failure(Exception):
    pass


def running(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


class Monitor:
    """A QMP connection: one command at a time, events skipped."""

    def __init__(self, path, machine_pid, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if not running(machine_pid):
                    raise Failure("QEMU ended before its monitor opened")
                if time.monotonic() > deadline:
                    raise Failure("QEMU's monitor never opened")
                time.sleep(0.2)
        self.sock.settimeout(30)
        self.stream = self.sock.makefile("rw")
        self._read()  # the greeting
        self.command("qmp_capabilities")

    def _read(self):
        line = self.stream.readline()
        if not line:
            raise Failure("the virtual machine ended")
        return json.loads(line)

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.stream.write(json.dumps(message) + "\n")
        self.stream.flush()
        while True:
            answer = self._read()
            if "error" in answer:
                raise Failure(f"QMP {name}: {answer['error'].get('desc', answer)}")
            if "return" in answer:
                return answer["return"]


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    if magic != b"P6" or depth != b"255" or len(pixels) != width * height * 3:
        raise Failure(f"{path} is not the screen dump expected")
    return width, height, pixels


def colour_counts(pixels):
    view = memoryview(pixels)
    return collections.Counter(bytes(view[i : i + 3]) for i in range(0, len(view), 3))


def near(counts, rgb):
    return sum(
        n for c, n in counts.items() if all(abs(c[i] - rgb[i]) <= TOLERANCE for i in range(3))
    )


def swap(rgb):
    return (rgb[2], rgb[1], rgb[0])


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def pixel(width, pixels, x, y):
    at = (y * width + x) * 3
    return tuple(pixels[at : at + 3])


def judge(width, height, pixels, swapped):
    """Gives (shown, summary)."""
    counts = colour_counts(pixels)
    total = width * height
    # The window covers the whole screen once it is full screen: its background
    # shows in all four corners, where no other element reaches.
    background = swap(COLOURS[0][1]) if swapped else COLOURS[0][1]
    corners = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)]
    uncovered = [
        corner
        for corner in corners
        if any(abs(a - b) > TOLERANCE for a, b in zip(pixel(width, pixels, *corner), background))
    ]
    shown = not uncovered
    parts = [f"corners without the window: {uncovered}"] if uncovered else []
    for name, rgb, share, least in COLOURS:
        wanted = swap(rgb) if swapped else rgb
        n = near(counts, wanted)
        parts.append(f"{name} {hex_colour(wanted)}: {n} px ({100.0 * n / total:.1f} %)")
        if n < max(least, share * total):
            shown = False
    return shown, "; ".join(parts)


def console_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def display_line(console):
    for line in console.splitlines():
        if line.startswith(DISPLAY_LINE):
            return line
    return None


def watch(args):
    start = time.monotonic()
    deadline = start + args.timeout
    monitor = Monitor(args.qmp, args.machine_pid, deadline)
    summary = "no screen dump taken"
    try:
        while time.monotonic() < deadline:
            console = console_text(args.console)
            if "kx-vm: ERROR" in console or "Kernel panic" in console:
                raise Failure("the virtual machine reported an error")
            line = display_line(console)
            if line is not None:
                if not line.startswith(DISPLAY_LINE + args.expect):
                    raise Failure(f"the program chose another display: {line}")
                monitor.command("screendump", filename=args.screen)
                width, height, pixels = read_ppm(args.screen)
                if f"{width}x{height}" != args.size:
                    summary = f"screen {width}x{height}, not {args.size}"
                else:
                    shown, summary = judge(width, height, pixels, args.swapped)
                    if shown:
                        seconds = time.monotonic() - start
                        return line, f"screen {args.size} after {seconds:.1f} s: {summary}"
                    if not args.swapped and judge(width, height, pixels, True)[0]:
                        raise Failure(f"red and blue are swapped on the screen: {summary}")
            time.sleep(1)
        raise Failure(f"the main screen did not show within {args.timeout:.0f} s: {summary}")
    finally:
        try:
            monitor.command("quit")
        except (Failure, OSError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qmp", required=True, help="QEMU's QMP socket")
    parser.add_argument("--machine-pid", type=int, required=True, help="QEMU's process")
    parser.add_argument("--console", required=True, help="the machine's serial console log")
    parser.add_argument("--screen", required=True, help="where the screen dump goes")
    parser.add_argument("--expect", required=True, help="the display line's start")
    parser.add_argument("--size", required=True, help="the screen's WIDTHxHEIGHT")
    parser.add_argument("--timeout", type=float, required=True, help="seconds")
    parser.add_argument("--swapped", action="store_true", help="red and blue exchanged")
    args = parser.parse_args()
    try:
        line, result = watch(args)
    except (Failure, OSError) as failure:
        print(f"  FAILED: {failure}", file=sys.stderr)
        print("  end of the machine's console:", file=sys.stderr)
        print("".join(console_text(args.console).splitlines(True)[-25:]), file=sys.stderr)
        return 1
    print(f"  {line}\n  {result}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
