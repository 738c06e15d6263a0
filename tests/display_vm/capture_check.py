#!/usr/bin/env python3
"""The capture check of the display check's virtual machine (layout aloop).

Runs inside the machine, started by its init in place of the program: the
kernel's loopback card (snd-aloop) is the only sound card, and ALSA's
configuration is Debian's own, with no sound server and no hint for `default`.
aplay plays a 1 kHz sine of -20 dBFS peak on both channels into the loopback's
playback side; the program captures from its other side, twice at once: with
its default settings (the system's default capture device), and with the card
named from the program's own device list. Each must go --seconds without a loss
and read the sine's momentary loudness in /api/status within 0.5 LU. Then an
unbind of the card through sysfs must be a loss within 2 s for both, and its
bind a reconnect.
With --measure the program runs with its default settings alone for that many
seconds beside arecord on the same device, and the figures are given instead:
losses, the loudness read, and the overruns of both.

Writes its findings to the console, one "kx-vm: capture ..." line each; the last
one is "kx-vm: capture check passed" (with --measure "kx-vm: capture measurement
done") or "kx-vm: ERROR: capture check: ...".
"""

import argparse
import cmath
import json
import math
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

LOST_LINE = "[audio] Gerät getrennt – warte auf Reconnect …"
BACK_LINE = "[audio] Gerät wieder verbunden – Aufnahme läuft weiter."
RUNNING_START = "[audio] Aufnahme läuft ("
LIST_START = "[main] Eingabegeräte: "
OVERRUN_START = "[audio] Stream-Fehler: A buffer underrun or overrun occurred."
DEFAULT_NAME = "Default Audio Device"
CARD_DEVICE = "snd_aloop.0"
DRIVER = "/sys/bus/platform/drivers/snd_aloop"
# What is played on a subdevice of the loopback's device 1 is captured on the
# same subdevice of its device 0, which the card's `default` and
# "hw:CARD=Loopback,DEV=0" open: each program takes the first one free.
PLAYBACK = "plughw:CARD=Loopback,DEV=1,SUBDEV={}"
NAMED_DEVICE = "hw:CARD=Loopback,DEV=0"
RATE = 48000
# -20 dBFS peak: 0.1 of the 16-bit full scale of 32768.
AMPLITUDE = round(0.1 * 32768)
TOLERANCE_LU = 0.5
LOSS_SECONDS = 2.0
# Bounds for a step of the emulated machine on a busy host: generous.
STEP_SECONDS = 60


class Failure(Exception):
    pass


def say(text):
    print(f"kx-vm: capture {text}", flush=True)


def sine_period():
    """One period of the 1 kHz sine at 48 kHz."""
    return [round(AMPLITUDE * math.sin(2 * math.pi * n / 48)) for n in range(48)]


def expected_momentary(samples):
    """The momentary loudness of the sine played without end, after BS.1770:
    the mean square of one channel through its K filter (the two stages for
    48 kHz), measured as one channel."""
    stages = [
        ((1.53512485958697, -2.69169618940638, 1.19839281085285),
         (1.0, -1.69065929318241, 0.73248077421585)),
        ((1.0, -2.0, 1.0), (1.0, -1.99004745483398, 0.99007225036621)),
    ]
    z = cmath.exp(-2j * math.pi * 1000 / RATE)
    gain = 1.0
    for b, a in stages:
        gain *= abs((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z))
    mean_square = sum(s * s for s in samples) / len(samples) / 32768**2
    return -0.691 + 10 * math.log10(mean_square * gain * gain)


class Tone:
    """aplay playing the sine on both channels into one playback subdevice of
    the loopback, fed from a thread."""

    def __init__(self, samples, subdevice):
        frames = b"".join(s.to_bytes(2, "little", signed=True) * 2 for s in samples)
        self.chunk = frames * 100  # 0.1 s
        self.process = subprocess.Popen(
            ["aplay", "-q", "-D", PLAYBACK.format(subdevice), "-t", "raw", "-f", "S16_LE", "-r",
             str(RATE), "-c", "2"],
            stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._feed, daemon=True)
        self.thread.start()
        # Running before any capture opens: the loopback then holds the capture
        # side to the tone's format, as a card holds a reader to its own.
        status = f"/proc/asound/Loopback/pcm1p/sub{subdevice}/status"
        deadline = time.monotonic() + STEP_SECONDS
        while not self._running(status):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure(f"aplay does not play into subdevice {subdevice}")
            time.sleep(0.05)

    @staticmethod
    def _running(status):
        try:
            with open(status) as f:
                return "state: RUNNING" in f.read()
        except OSError:
            return False

    def _feed(self):
        try:
            while True:
                self.process.stdin.write(self.chunk)
        except (BrokenPipeError, ValueError, OSError):
            pass

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()


class Program:
    """The program with a home of its own; its log lines kept with the time
    they came, the audio ones also shown on the console."""

    def __init__(self, what, path, home, settings):
        self.what = what
        self.port = settings.get("web_port", 8080)
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "kestrolux.json"), "w") as f:
            json.dump(settings, f)
        self.lines = []
        self.lock = threading.Lock()
        self.launched = time.monotonic()
        self.process = subprocess.Popen(
            ["/usr/bin/env", "-i", "PATH=/usr/bin:/bin", f"HOME={home}", f"XDG_RUNTIME_DIR={home}",
             path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.started, _ = self.wait_for("the capture's start", RUNNING_START)
        say(f"{what}: capturing {self.started - self.launched:.1f} s after the program's start")

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            with self.lock:
                self.lines.append((time.monotonic(), line))
            if line.startswith(("[audio]", "[main] Eingabe")):
                print(f"  {self.what}: {line}", flush=True)

    def since(self, moment):
        with self.lock:
            return [(t, line) for t, line in self.lines if t >= moment]

    def wait_for(self, what, start, moment=0.0, seconds=STEP_SECONDS):
        """The time and text of the first line from `moment` on that starts so."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for t, line in self.since(moment):
                if line.startswith(start):
                    return t, line
            if self.process.poll() is not None:
                raise Failure(f"{self.what}: the program ended with status "
                              f"{self.process.returncode} before {what}")
            time.sleep(0.05)
        raise Failure(f"{self.what}: {what} did not happen within {seconds} s")

    def momentary(self):
        url = f"http://127.0.0.1:{self.port}/api/status"
        with urllib.request.urlopen(url, timeout=10) as answer:
            return json.load(answer)["loudness"]["momentary"]

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.thread.join(5)


def losses(lines):
    return [line for _, line in lines if line == LOST_LINE]


def overruns(lines):
    """The overruns the program logged; those it held back are counted in the
    next line it logs."""
    count = 0
    for _, line in lines:
        if line.startswith(OVERRUN_START):
            held = re.search(r"\(\+(\d+) weitere", line)
            count += 1 + (int(held.group(1)) if held else 0)
    return count


def wait_for_card(present):
    deadline = time.monotonic() + STEP_SECONDS
    while os.path.exists("/proc/asound/Loopback") != present:
        if time.monotonic() > deadline:
            raise Failure(f"the loopback card did not {'appear' if present else 'go'}")
        time.sleep(0.05)


def plain_system():
    """ALSA's own configuration names no `default` among its hints, as on a
    system without a sound server."""
    hints = subprocess.run(["aplay", "-L"], capture_output=True, text=True, check=True).stdout
    names = [line for line in hints.splitlines() if line and not line[0].isspace()]
    if "default" in names:
        raise Failure("ALSA's configuration gives `default` a hint: not a plain system")
    extra = [p for p in ("/etc/asound.conf", "/root/.asoundrc") if os.path.exists(p)]
    say(f"plain system: {len(names)} PCM hints, none for `default`"
        + (f"; present: {', '.join(extra)}" if extra else "; no asound.conf"))


def device_list(program):
    """The program's own list of capture devices, from its start-up line."""
    _, line = program.wait_for("the device list", LIST_START)
    return json.loads(line[len(LIST_START):])


def hold_steady(programs, seconds, expected):
    """Each program captures for `seconds` after its start without a loss; its
    momentary loudness, read every 2 s from its tenth second on, stays near
    `expected`."""
    readings = {p: [] for p in programs}
    cpu_before = {p: p.cpu_seconds() for p in programs}
    watched_from = time.monotonic()
    end = max(p.started for p in programs) + seconds
    while time.monotonic() < end:
        time.sleep(min(2.0, max(0.0, end - time.monotonic())))
        for p in programs:
            if time.monotonic() - p.started >= 10:
                readings[p].append(p.momentary())
            lost = losses(p.since(p.started))
            if lost:
                raise Failure(f"{p.what}: lost {time.monotonic() - p.started:.1f} s after the "
                              f"start: {lost[0]}")
    span = time.monotonic() - watched_from
    for p in programs:
        read = readings[p]
        far = [r for r in read if abs(r - expected) > TOLERANCE_LU]
        cpu = (p.cpu_seconds() - cpu_before[p]) / span
        say(f"{p.what}: no loss in {time.monotonic() - p.started:.0f} s; momentary "
            f"{min(read):.3f} .. {max(read):.3f} LUFS in {len(read)} readings (the sine: "
            f"{expected:.3f}); {overruns(p.since(p.started))} overruns; CPU {cpu:.0%}")
        if not read or far:
            raise Failure(f"{p.what}: momentary {far or 'never read'}, not within "
                          f"{TOLERANCE_LU} LU of {expected:.3f} LUFS")


def unbind_and_bind(programs):
    moment = time.monotonic()
    # Returns once every file of the card is closed: the programs have let go.
    with open(f"{DRIVER}/unbind", "w") as f:
        f.write(CARD_DEVICE)
    wait_for_card(False)
    to_loss = [p.wait_for("a loss after the unbind", LOST_LINE, moment)[0] - moment
               for p in programs]
    moment = time.monotonic()
    with open(f"{DRIVER}/bind", "w") as f:
        f.write(CARD_DEVICE)
    to_back = [p.wait_for("a reconnect after the bind", BACK_LINE, moment)[0] - moment
               for p in programs]
    for p, lost, back in zip(programs, to_loss, to_back):
        say(f"{p.what}: unbind a loss after {lost:.2f} s, bind a reconnect after {back:.2f} s")
        if lost > LOSS_SECONDS:
            raise Failure(f"{p.what}: the unbind was a loss only after {lost:.2f} s")


def check(args):
    samples = sine_period()
    expected = expected_momentary(samples)
    wait_for_card(True)
    plain_system()
    base = {"ha_url": "", "inputs_url": ""}
    tones = [Tone(samples, subdevice) for subdevice in (0, 1)]
    programs = []
    try:
        programs.append(Program("default settings", args.program, args.home, base))
        names = device_list(programs[0])
        named = next((n for n in names if n.startswith(NAMED_DEVICE)), None)
        if named is None:
            raise Failure(f"no {NAMED_DEVICE} in the program's list {names}")
        settings = dict(base, web_port=8081, fft_input={"device": named, "channel": 0},
                        loudness_input={"device": named, "channel": 1})
        programs.append(Program(f"'{named}'", args.program, args.home + "-named", settings))
        hold_steady(programs, args.seconds, expected)
        if names.count(DEFAULT_NAME) != 1:
            raise Failure(f"the device list shows '{DEFAULT_NAME}' {names.count(DEFAULT_NAME)} "
                          f"times: {names}")
        unbind_and_bind(programs)
    finally:
        for p in programs:
            p.stop()
        for tone in tones:
            tone.stop()


def measure(args):
    samples = sine_period()
    expected = expected_momentary(samples)
    wait_for_card(True)
    plain_system()
    tone = Tone(samples, 0)
    program = Program("default settings", args.program, args.home, {"ha_url": "",
                                                                    "inputs_url": ""})
    recorder = subprocess.Popen(
        ["arecord", "-D", "default", "-t", "raw", "-f", "S16_LE", "-r", str(RATE), "-c", "2",
         "-d", str(round(args.measure)), "/dev/null"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    readings = []
    end = time.monotonic() + args.measure
    try:
        while time.monotonic() < end:
            time.sleep(2)
            try:
                readings.append(program.momentary())
            except OSError:
                pass
        _, recorder_errors = recorder.communicate(timeout=STEP_SECONDS)
    finally:
        program.stop()
        tone.stop()
    if recorder.returncode != 0:
        raise Failure(f"arecord ended with status {recorder.returncode}: {recorder_errors.strip()}")
    lines = program.since(program.started)
    say(f"measured {args.measure:.0f} s with the default settings: {len(losses(lines))} "
        f"losses; momentary median {statistics.median(readings):.3f} LUFS, "
        f"{min(readings):.3f} .. {max(readings):.3f} in {len(readings)} readings "
        f"(the sine: {expected:.3f}); overruns: the program {overruns(lines)}, arecord "
        f"{recorder_errors.count('overrun!!!')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the program's path")
    parser.add_argument("--home", required=True, help="a home for the program")
    parser.add_argument("--seconds", type=float, default=60, help="each run without a loss")
    parser.add_argument("--measure", type=float, help="measure for this many seconds instead")
    args = parser.parse_args()
    try:
        if args.measure:
            measure(args)
            say("measurement done")
        else:
            check(args)
            say("check passed")
    except (Failure, OSError, subprocess.SubprocessError, ValueError, KeyError) as failure:
        print(f"kx-vm: ERROR: capture check: {failure}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
