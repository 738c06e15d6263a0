#!/usr/bin/env python3
"""Watches the display check's virtual machine until the program's main screen shows.

Reads the machine's serial console log for the program's display line, takes
screen dumps through QEMU's monitor (QMP) and looks for the main screen's own
colours in them. Ends the machine. Exit status 0 when the screen showed (and
what the layout checks beyond that held), 1 with the reason and the end of the
console log when not.

Options: see --help. --expect is the start of the "[main] Anzeige: " line the
program must log; --swapped expects red and blue exchanged, as Qt's linuxfb
shows them on a 24-bit framebuffer. The layout checks talk to the machine's
init through --control, the machine's second serial port:
  --late-after S  the program must first run offscreen (--first-expect); S
                  seconds after it said so the display driver is loaded, and
                  the screen must show with the display line of a fresh start
  --tty-text      once the screen shows, text is written to tty1; none of it
                  may appear on the screen
  --tap           once the screen shows, a tap on the gear through the virtual
                  tablet must open the settings, and one tap on a switch of the
                  Allgemein tab must flip it once
  --systemd REPO  systemd runs the machine: the program and its unit are
                  installed from REPO as its README says and checked as a
                  service (systemd_service.py)
"""

import argparse
import sys
import time

import screen_image
import systemd_service
from screen_image import Screen
from vm_link import Control, Failure, Monitor

DISPLAY_LINE = "[main] Anzeige: "
FOUND_LINE = "[main] Bildschirm erschienen: "
# Bounds for what follows a tap or a command: generous, the machine is emulated
# on a busy host.
STEP_SECONDS = 60


def console_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def program_lines(console, start):
    """The console's whole lines that begin with `start`: the last one may still
    be on its way."""
    whole = console[:console.rfind("\n") + 1]
    return [line for line in whole.splitlines() if line.startswith(start)]


class Watch:
    """The machine under watch: its console, screen, monitor and control port."""

    def __init__(self, args):
        self.args = args
        self.start = time.monotonic()
        self.deadline = self.start + args.timeout
        self.monitor = Monitor(args.qmp, args.machine_pid, self.deadline)
        self.control = None
        self.summary = "no screen dump taken"

    def console(self):
        console = console_text(self.args.console)
        if "kx-vm: ERROR" in console or "Kernel panic" in console:
            raise Failure("the virtual machine reported an error")
        return console

    def screen(self):
        self.monitor.command("screendump", filename=self.args.screen)
        return Screen(self.args.screen)

    def command(self, command):
        if self.control is None:
            self.control = Control(self.args.control, self.args.machine_pid, self.deadline)
        self.control.send(command)

    def wait(self, what, condition, seconds=None):
        """Polls `condition` until it gives something other than None."""
        deadline = self.deadline if seconds is None else min(self.deadline, time.monotonic() + seconds)
        while time.monotonic() < deadline:
            found = condition()
            if found is not None:
                return found
            time.sleep(0.5)
        raise Failure(f"{what} did not happen in time: {self.summary}")

    def display_line(self, number):
        """The program's display line of the given start (1 the first), once logged."""
        lines = program_lines(self.console(), DISPLAY_LINE)
        return lines[number - 1] if len(lines) >= number else None

    def console_line(self, start):
        lines = program_lines(self.console(), start)
        return lines[-1] if lines else None

    def shown(self, number):
        """The display line and screen once the main screen shows after the
        given display line."""
        line = self.display_line(number)
        if line is None:
            return None
        if not line.startswith(DISPLAY_LINE + self.args.expect):
            raise Failure(f"the program chose another display: {line}")
        screen = self.screen()
        if screen.size != self.args.size:
            self.summary = f"screen {screen.size}, not {self.args.size}"
            return None
        shown, self.summary = screen_image.judge(screen, self.args.swapped)
        if shown:
            return screen
        if not self.args.swapped and screen_image.judge(screen, True)[0]:
            raise Failure(f"red and blue are swapped on the screen: {self.summary}")
        return None


def check_late_display(watch, report):
    """Offscreen first; the driver loaded later must be taken."""
    args = watch.args
    first = watch.wait("the program's display line", lambda: watch.display_line(1))
    report.append(first)
    if not first.startswith(DISPLAY_LINE + args.first_expect):
        raise Failure(f"the program did not start offscreen: {first}")
    time.sleep(args.late_after)
    watch.command("load")
    loaded_at = time.monotonic()
    watch.wait("loading the driver", lambda: watch.console_line("kx-vm: loaded"), STEP_SECONDS)
    found = watch.wait("the program finding the display",
                       lambda: watch.console_line(FOUND_LINE), STEP_SECONDS)
    found_seconds = time.monotonic() - loaded_at
    watch.wait("the main screen on the late display", lambda: watch.shown(2))
    seconds = time.monotonic() - loaded_at
    report += [found, watch.display_line(2)]
    report.append(f"driver loaded {args.late_after:.0f} s after the first line; found "
                  f"{found_seconds:.1f} s, the screen shown {seconds:.1f} s after the load: "
                  f"{watch.summary}")


def check_console_text(watch, report, screen):
    """Text written to tty1 while the program shows must stay off the screen."""
    before = screen_image.console_pixels(screen)
    watch.command("tty")
    watch.wait("writing to tty1", lambda: watch.console_line("kx-vm: wrote text"), STEP_SECONDS)
    most = 0
    for _ in range(6):
        time.sleep(1)
        most = max(most, screen_image.console_pixels(watch.screen()) - before)
        if most > 1000:
            raise Failure(f"the text written to tty1 shows on the screen ({most} px of its ground)")
    shown, summary = screen_image.judge(watch.screen(), False)
    if not shown:
        raise Failure(f"the main screen is gone after the text was written to tty1: {summary}")
    report.append(f"text written to tty1: {most} px of it on the screen in the 6 s after")


def check_taps(watch, report, screen):
    """A tap on the gear opens the settings; one tap on a switch flips it once."""
    width, height = screen.width, screen.height
    # The gear button: 46 x 38 at 56 pixels from the right edge, 8 from the top.
    watch.monitor.tap(width - 56 + 23, 8 + 19, width, height)
    tabs = watch.wait("the settings dialog after a tap on the gear",
                      lambda: screen_image.tab_buttons(watch.screen()), STEP_SECONDS)
    report.append(f"tap on the gear: the settings show {len(tabs)} tabs")
    # The fourth tab is "Allgemein", with the switches "Live-FFT zeigen" and
    # "Pegel-Panel zeigen", both on by default.
    x, y, _ = tabs[3]
    watch.monitor.tap(x, y, width, height)

    def switch_on_allgemein():
        current = watch.screen()
        shown_tabs = screen_image.tab_buttons(current)
        if not shown_tabs or not shown_tabs[3][2]:
            return None
        found = screen_image.switches(current)
        return found[0] if found else None

    place = watch.wait("a switch on the Allgemein tab", switch_on_allgemein, STEP_SECONDS)
    watch.monitor.tap(place[0] + 42, place[1], width, height)
    watch.wait("the switch flipping off",
               lambda: "off" if screen_image.switch_state(watch.screen(), place) == "off" else None,
               STEP_SECONDS)
    # A tap delivered twice would flip it back.
    time.sleep(3)
    state = screen_image.switch_state(watch.screen(), place)
    if state != "off":
        raise Failure(f"the switch flipped back after one tap (now {state})")
    report.append(f"tap on the switch at {place}: on -> off, still off 3 s later")


def watch_machine(args):
    watch = Watch(args)
    report = []
    try:
        if args.late_after is not None:
            check_late_display(watch, report)
            return report
        if args.systemd is not None:
            systemd_service.check(watch, report)
            return report
        screen = watch.wait("the main screen", lambda: watch.shown(1))
        report.append(watch.display_line(1))
        report.append(f"screen {args.size} after {time.monotonic() - watch.start:.1f} s: "
                      f"{watch.summary}")
        if args.tty_text:
            check_console_text(watch, report, screen)
        if args.tap:
            check_taps(watch, report, screen)
        return report
    finally:
        try:
            watch.monitor.command("quit")
        except (Failure, OSError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qmp", required=True, help="QEMU's QMP socket")
    parser.add_argument("--control", help="the machine's second serial port (a socket)")
    parser.add_argument("--machine-pid", type=int, required=True, help="QEMU's process")
    parser.add_argument("--console", required=True, help="the machine's serial console log")
    parser.add_argument("--screen", required=True, help="where the screen dump goes")
    parser.add_argument("--expect", required=True, help="the display line's start")
    parser.add_argument("--size", required=True, help="the screen's WIDTHxHEIGHT")
    parser.add_argument("--timeout", type=float, required=True, help="seconds")
    parser.add_argument("--swapped", action="store_true", help="red and blue exchanged")
    parser.add_argument("--first-expect", default="offscreen", help="the first display line's start")
    parser.add_argument("--late-after", type=float, help="seconds offscreen before the driver loads")
    parser.add_argument("--tty-text", action="store_true", help="write text to tty1 and watch")
    parser.add_argument("--tap", action="store_true", help="tap the gear, then a switch")
    parser.add_argument("--systemd", metavar="REPO", help="install and check the service from REPO")
    args = parser.parse_args()
    try:
        report = watch_machine(args)
    except (Failure, OSError) as failure:
        print(f"  FAILED: {failure}", file=sys.stderr)
        print("  end of the machine's console:", file=sys.stderr)
        print("".join(console_text(args.console).splitlines(True)[-25:]), file=sys.stderr)
        return 1
    print("\n".join("  " + line for line in report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
