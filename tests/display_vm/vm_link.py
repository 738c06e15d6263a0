"""The watcher's links to the display check's virtual machine: QEMU's monitor
(QMP), through which it dumps the screen and sends tablet events, and the
machine's second serial port, on which its init takes commands."""

import json
import os
import socket
import time


class Failure(Exception):
    pass


def running(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def connect(path, machine_pid, deadline, what):
    """A connection to one of QEMU's listening sockets, once it listens."""
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if not running(machine_pid):
                raise Failure(f"QEMU ended before its {what} opened")
            if time.monotonic() > deadline:
                raise Failure(f"QEMU's {what} never opened")
            time.sleep(0.2)


class Monitor:
    """A QMP connection: one command at a time, events skipped."""

    def __init__(self, path, machine_pid, deadline):
        self.sock = connect(path, machine_pid, deadline, "monitor")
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

    def tap(self, x, y, width, height):
        """A press and release of the virtual tablet at a pixel of the screen.
        The tablet's axes run from 0 to 0x7fff across the whole screen."""
        position = [
            {"type": "abs", "data": {"axis": "x", "value": round(x * 0x7FFF / (width - 1))}},
            {"type": "abs", "data": {"axis": "y", "value": round(y * 0x7FFF / (height - 1))}},
        ]
        self.command("input-send-event", events=position)
        time.sleep(0.1)
        for down in (True, False):
            self.command(
                "input-send-event", events=[{"type": "btn", "data": {"down": down, "button": "left"}}]
            )
            time.sleep(0.1)


class Control:
    """The machine's second serial port: a command a line to its init."""

    def __init__(self, path, machine_pid, deadline):
        self.sock = connect(path, machine_pid, deadline, "control port")

    def send(self, command):
        self.sock.sendall(command.encode() + b"\n")
