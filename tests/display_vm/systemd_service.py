"""The display check's systemd layout: systemd runs as the machine's first
process, and the program and its unit are installed as the README says, first
for a user of their own, then, with that user gone, for the board's ordinary
user. Each time the service must show the main screen with no login prompt
over it, come back after a restart from the settings page, and end as success
on `systemctl stop` with the login prompt back on tty1. The first time
`systemctl restart` must end the old run as success as well, and a stop while
systemd waits to start the program again after its own restart must give the
login prompt back too.

The commands run in the machine through its agent (see tests/display_vm/init),
as root: `sudo` is left out of the README's lines."""

import re
import socket
import time

import screen_image
from vm_link import Failure, connect

README_SECTION = "## Full screen on the board"
UNIT = "kestrolux.service"
STATUS_URL = "http://127.0.0.1:8080/api/status"
# The issue this layout guards: the page is back that soon after a restart
# from the settings (13 s under emulation when it was written).
RESTART_BOUND_SECONDS = 30
# Generous, as the watcher's other steps: the machine is emulated on a busy host.
STEP_SECONDS = 60
# A person who stops the service to get the console back waits no longer.
LOGIN_BACK_SECONDS = 15
# The console's text colour, light grey, as the login prompt shows it.
CONSOLE_GREY = (0xAA, 0xAA, 0xAA)


class Agent:
    """The agent on the machine's second serial port: one command a line,
    answered with its output and a line "kx-done <status>"."""

    def __init__(self, path, machine_pid, deadline):
        self.sock = connect(path, machine_pid, deadline, "control port")
        self.deadline = deadline
        self.pending = b""

    def _read_until(self, marker, seconds):
        deadline = min(self.deadline, time.monotonic() + seconds)
        while marker not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(min(left, 1.0))
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not data:
                raise Failure("the machine closed its control port")
            self.pending += data
        end = self.pending.index(marker) + len(marker)
        found, self.pending = self.pending[:end], self.pending[end:]
        return found.decode(errors="replace")

    def wait_ready(self):
        if self._read_until(b"kx-agent ready\n", STEP_SECONDS * 3) is None:
            raise Failure("the machine's agent did not start")

    def run(self, command, seconds=STEP_SECONDS):
        """(status, output) of a shell command of one line."""
        self.sock.sendall(command.encode() + b"\n")
        output = self._read_until(b"kx-done ", seconds)
        status = self._read_until(b"\n", 5) if output is not None else None
        if status is None:
            raise Failure(f"no answer in {seconds} s to: {command}")
        return int(status), output[: -len("kx-done ")]

    def check(self, command, seconds=STEP_SECONDS):
        """The output of a command that must succeed."""
        status, output = self.run(command, seconds)
        if status != 0:
            raise Failure(f"`{command}` ended with status {status}: {output.strip()}")
        return output

    def output(self, command, seconds=STEP_SECONDS):
        """The output of a command, stripped, whatever its status."""
        return self.run(command, seconds)[1].strip()


def readme_installs(repo):
    """The README's install blocks for the service: (user, lines) for the user of
    its own and for the board's user."""
    with open(f"{repo}/README.md", encoding="utf-8") as f:
        text = f.read()
    if README_SECTION not in text:
        raise Failure(f"the README has no section {README_SECTION!r}")
    section = text.split(README_SECTION, 1)[1].split("\n## ", 1)[0]
    blocks = [block.splitlines() for block in re.findall(r"```sh\n(.*?)```", section, re.S)]
    installs = [lines for lines in blocks if "sudo systemctl enable --now kestrolux" in lines]
    own = [lines for lines in installs if any(" useradd " in f" {line} " for line in lines)]
    board = [lines for lines in installs if lines not in own]
    if len(own) != 1 or len(board) != 1:
        raise Failure("the README's section on the board does not give one install block for "
                      "a user of its own and one for the board's user")
    user = [m.group(1) for line in board[0] for m in [re.search(r"User=(\w+)", line)] if m]
    if not user:
        raise Failure("the README's install block for the board's user sets no User=")
    return [("kestrolux", own[0]), (user[0], board[0])]


def properties(agent, names):
    text = agent.output(f"systemctl show {UNIT} " + " ".join(f"-p {name}" for name in names))
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def journal_cursor(agent):
    return agent.output("journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p'")


def unit_lines(agent, cursor):
    """The unit's journal since `cursor`: the program's lines and systemd's."""
    return agent.output(f"journalctl -o cat -u {UNIT} --after-cursor='{cursor}' --no-pager"
                        ).splitlines()


def started(watch, agent, user, old_pid):
    """The running service's main process once it is one other than `old_pid`
    and its main screen shows, with no login prompt over it."""
    pid = watch.wait(f"the service running as {user}", lambda: new_main_pid(agent, old_pid),
                     STEP_SECONDS)
    line = watch.wait("the program's display line", lambda: display_line(agent, pid), STEP_SECONDS)
    if not line.startswith("[main] Anzeige: " + watch.args.expect):
        raise Failure(f"the program chose another display: {line}")
    watch.wait("the main screen", lambda: main_screen(watch), STEP_SECONDS)
    owner = agent.output(f"ps -o user= -p {pid}")
    if owner != user:
        raise Failure(f"the program runs as {owner}, not {user}")
    getty = agent.output("systemctl is-active getty@tty1")
    if getty == "active":
        raise Failure("the login prompt runs on tty1 beside the program")
    return pid


def new_main_pid(agent, old_pid):
    found = properties(agent, ["ActiveState", "MainPID"])
    pid = found.get("MainPID", "0")
    if found.get("ActiveState") == "active" and pid not in ("0", old_pid):
        return pid
    return None


def display_line(agent, pid):
    lines = agent.output(f"journalctl -o cat _PID={pid} --no-pager | grep '^\\[main\\] Anzeige: '"
                         " || true").splitlines()
    return lines[0] if lines else None


def main_screen(watch):
    screen = watch.screen()
    if screen.size != watch.args.size:
        watch.summary = f"screen {screen.size}, not {watch.args.size}"
        return None
    shown, watch.summary = screen_image.judge(screen, False)
    return screen if shown else None


def page_back(agent):
    code = agent.output(f"curl -s -o /dev/null -w '%{{http_code}}' {STATUS_URL}")
    return True if code == "200" else None


def login_prompt(watch, agent):
    """The login prompt on tty1: its getty runs, tty1's text shows it, and the
    screen shows text instead of the program."""
    getty = agent.output("systemctl is-active getty@tty1")
    text = " ".join(agent.output("cat /dev/vcs1").split())
    if getty != "active" or "login:" not in text:
        watch.summary = f"getty@tty1 {getty}, tty1 reads {text!r}"
        return None
    screen = watch.screen()
    text_pixels = screen_image.near(screen.counts(), CONSOLE_GREY, 0)
    if screen_image.judge(screen, False)[0] or text_pixels < 100:
        watch.summary = f"tty1 reads {text!r}, {text_pixels} px of text on the screen"
        return None
    return f"{text!r}, {text_pixels} px of text on the screen"


END_WORDS = ("Main process exited", "Deactivated successfully", "Failed with result")


def end_lines(lines):
    """systemd's lines on how one run of the program ended."""
    return [line for line in lines if any(words in line for words in END_WORDS)]


def clean_end(lines):
    """Whether systemd's lines of one end of the program record it as success."""
    ended = end_lines(lines)
    return any("Deactivated successfully" in line for line in ended) and not any(
        "Failed with result" in line for line in ended)


def restart_from_settings(watch, agent, user, pid, report):
    cursor = journal_cursor(agent)
    asked = time.monotonic()
    answer = agent.output("curl -s -X POST http://127.0.0.1:8080/api/restart")
    if answer != '{"ok":true}':
        raise Failure(f"POST /api/restart answered {answer!r}")
    # The old run answers until it has ended.
    watch.wait("the service running again", lambda: new_main_pid(agent, pid), RESTART_BOUND_SECONDS)
    watch.wait("the settings page back", lambda: page_back(agent),
               RESTART_BOUND_SECONDS - (time.monotonic() - asked))
    page_seconds = time.monotonic() - asked
    new_pid = started(watch, agent, user, pid)
    lines = unit_lines(agent, cursor)
    if not clean_end(lines):
        raise Failure("the program's own restart is not recorded as success: " +
                      " | ".join(end_lines(lines)))
    report.append(f"restart from the settings page: the page back after {page_seconds:.1f} s, "
                  f"the main screen after {time.monotonic() - asked:.1f} s, no login prompt")
    return new_pid


def systemctl_restart(watch, agent, user, pid, report):
    """As an upgrade restarts it. systemd says how the old run ended only at
    its debug level, so that is on for the restart."""
    cursor = journal_cursor(agent)
    agent.check("systemd-analyze log-level debug && systemctl restart kestrolux; "
                "systemd-analyze log-level info")
    lines = unit_lines(agent, cursor)
    if not clean_end(lines):
        raise Failure("systemctl restart is not recorded as success: " +
                      " | ".join(end_lines(lines)))
    ended = [line.split(": ", 1)[-1] for line in lines if "Main process exited" in line]
    new_pid = started(watch, agent, user, pid)
    report.append(f"systemctl restart: {'; '.join(ended)}, deactivated successfully, "
                  f"no login prompt after it")
    return new_pid


def stop(watch, agent, report):
    took = agent.check("s=$(date +%s%N); systemctl stop kestrolux; e=$(date +%s%N); "
                       "echo $(((e - s) / 1000000))").strip()
    found = properties(agent, ["Result", "ExecMainCode", "ExecMainStatus", "ActiveState"])
    recorded = ", ".join(f"{name}={value}" for name, value in found.items())
    if found.get("Result") != "success" or found.get("ActiveState") != "inactive":
        raise Failure(f"systemctl stop is not recorded as success: {recorded}")
    system = agent.output("systemctl is-system-running")
    prompt = watch.wait("the login prompt on tty1", lambda: login_prompt(watch, agent),
                        STEP_SECONDS)
    report.append(f"systemctl stop in {took} ms: {recorded}; system {system}; "
                  f"login prompt back on tty1: {prompt}")


def stop_while_waiting_to_restart(watch, agent, user, report):
    """After the program's own restart systemd waits RestartSec with no process
    to end, as it does between the starts of a program that keeps failing: a
    stop then must give the login prompt back as well."""
    agent.check("systemctl start kestrolux")
    pid = started(watch, agent, user, "0")
    answer = agent.output("curl -s -X POST http://127.0.0.1:8080/api/restart")
    if answer != '{"ok":true}':
        raise Failure(f"POST /api/restart answered {answer!r}")
    # In one command, so that the stop comes while systemd still waits.
    seen = agent.check(
        "timeout 30 sh -c 'until [ \"$(systemctl show -p SubState --value kestrolux)\" = "
        "auto-restart ]; do sleep 0.1; done' && systemctl show -p ExecMainPID kestrolux && "
        "systemctl stop kestrolux && systemctl show -p ExecMainPID kestrolux")
    if len(set(seen.split())) != 1 or f"ExecMainPID={pid}" not in seen:
        raise Failure(f"the program ran again before the stop: {' '.join(seen.split())}")
    found = properties(agent, ["Result", "ActiveState"])
    recorded = ", ".join(f"{name}={value}" for name, value in found.items())
    if found.get("Result") != "success" or found.get("ActiveState") != "inactive":
        raise Failure(f"the stop while systemd waited is not recorded as success: {recorded}")
    asked = time.monotonic()
    prompt = watch.wait("the login prompt on tty1", lambda: login_prompt(watch, agent),
                        LOGIN_BACK_SECONDS)
    report.append(f"systemctl stop while systemd waited to start the program again: {recorded}; "
                  f"login prompt back on tty1 after {time.monotonic() - asked:.1f} s: {prompt}")


def check_user(watch, agent, user, lines, report, all_steps):
    for line in lines:
        agent.check(f"cd {watch.args.systemd} && {re.sub(r'^sudo ', '', line)}")
    pid = started(watch, agent, user, "0")
    warnings = agent.output("journalctl -o cat -u kestrolux --no-pager | grep -c XDG_RUNTIME_DIR"
                            " || true")
    if warnings != "0":
        raise Failure(f"Qt warns of the runtime directory ({warnings} lines)")
    report.append(f"installed as the README says for {user}: active as {user}, the main screen "
                  f"shown, no login prompt, no runtime directory warning")
    pid = restart_from_settings(watch, agent, user, pid, report)
    if all_steps:
        pid = systemctl_restart(watch, agent, user, pid, report)
    stop(watch, agent, report)
    if all_steps:
        stop_while_waiting_to_restart(watch, agent, user, report)


def check(watch, report):
    agent = Agent(watch.args.control, watch.args.machine_pid, watch.deadline)
    agent.wait_ready()
    try:
        check_installs(watch, agent, report)
    except Failure as failure:
        # The console shows none of it: the service logs to the journal.
        try:
            journal = agent.output("journalctl -o short-monotonic --no-pager -n 25 -u kestrolux"
                                   " -u getty@tty1", 10)
        except (Failure, OSError):
            journal = "(the journal could not be read)"
        raise Failure(f"{failure}\n  the journal's end:\n{journal}") from failure


def check_installs(watch, agent, report):
    boot = agent.output("systemctl is-system-running --wait", STEP_SECONDS * 2)
    prompt = watch.wait("the login prompt on tty1", lambda: login_prompt(watch, agent),
                        STEP_SECONDS)
    report.append(f"systemd booted: {boot}; login prompt on tty1: {prompt}")
    (own_user, own_lines), (board_user, board_lines) = readme_installs(watch.args.systemd)
    check_user(watch, agent, own_user, own_lines, report, all_steps=True)
    # The board's own user where neither the user kestrolux nor its group
    # exists, as on a board: a unit that named that group would not start.
    agent.check(f"systemctl disable kestrolux && rm /etc/systemd/system/{UNIT} "
                f"/usr/local/bin/kestrolux && userdel --remove {own_user} && "
                f"systemctl daemon-reload && useradd --create-home {board_user}")
    check_user(watch, agent, board_user, board_lines, report, all_steps=False)
