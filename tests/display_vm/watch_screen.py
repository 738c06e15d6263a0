#!/usr/bin/env python3
"""Watches the display check's virtual machine until the program's main screen shows.

Reads the machine's serial console log for the program's display line, takes
screen dumps through QEMU's monitor (QMP) and looks for the main screen's own
colours in them. Ends the machine. Exit status 0 when the screen showed, 1 with
the reason and the end of the console log when not.

usage: watch_screen.py QMP_SOCKET CONSOLE_LOG SCREEN_FILE EXPECTED_LINE WIDTHxHEIGHT
                       TIMEOUT_SECONDS [--swapped]

EXPECTED_LINE is the start of the "[main] Anzeige: " line the program must log.
--swapped expects red and blue exchanged, as Qt's linuxfb shows them on a 24-bit
framebuffer.
"""

import collections
import json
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


class Monitor:
    """A QMP connection: one command at a time, events skipped."""

    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise Failure("QEMU's monitor socket never opened")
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


def judge(width, height, pixels, swapped):
    """Gives (shown, summary)."""
    counts = colour_counts(pixels)
    total = width * height
    parts = []
    shown = True
    for name, rgb, share, least in COLOURS:
        wanted = swap(rgb) if swapped else rgb
        n = near(counts, wanted)
        parts.append(f"{name} {hex_colour(wanted)}: {n} px ({100.0 * n / total:.1f} %)")
        if n < max(least, share * total):
            shown = False
    return shown, "; ".join(parts)


def console_tail(path, lines=25):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no console log)\n"


def display_line(path):
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith(DISPLAY_LINE):
                    return line.rstrip("\n")
    except OSError:
        pass
    return None


def watch(qmp_path, log_path, screen_path, expected, size, timeout, swapped):
    start = time.monotonic()
    deadline = start + timeout
    monitor = Monitor(qmp_path, deadline)
    summary = "no screen dump taken"
    try:
        while time.monotonic() < deadline:
            with open(log_path, errors="replace") as f:
                log = f.read()
            if "kx-vm: ERROR" in log or "Kernel panic" in log:
                raise Failure("the virtual machine reported an error")
            line = display_line(log_path)
            if line is not None:
                if not line.startswith(DISPLAY_LINE + expected):
                    raise Failure(f"the program chose another display: {line}")
                monitor.command("screendump", filename=screen_path)
                width, height, pixels = read_ppm(screen_path)
                if f"{width}x{height}" != size:
                    summary = f"screen {width}x{height}, not {size}"
                else:
                    shown, summary = judge(width, height, pixels, swapped)
                    if shown:
                        return line, f"screen {size} after {time.monotonic() - start:.1f} s: {summary}"
                    if not swapped:
                        other, _ = judge(width, height, pixels, True)
                        if other:
                            raise Failure(f"red and blue are swapped on the screen: {summary}")
            time.sleep(1)
        raise Failure(f"the main screen did not show within {timeout} s: {summary}")
    finally:
        try:
            monitor.command("quit")
        except (Failure, OSError):
            pass


def main(argv):
    if len(argv) not in (7, 8) or (len(argv) == 8 and argv[7] != "--swapped"):
        print(__doc__, file=sys.stderr)
        return 2
    qmp_path, log_path, screen_path, expected, size, timeout = argv[1:7]
    try:
        line, result = watch(
            qmp_path, log_path, screen_path, expected, size, float(timeout), len(argv) == 8
        )
    except (Failure, OSError) as failure:
        print(f"  FAILED: {failure}", file=sys.stderr)
        print("  end of the machine's console:", file=sys.stderr)
        print(console_tail(log_path), file=sys.stderr)
        return 1
    print(f"  {line}\n  {result}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
