"""A desktop session for process tests: a private session bus and a private
system bus, each its own dbus-daemon, with our stand-in tray host,
notification daemon and login manager on them (desktop_standins.py), and the
X display driven through XTest (xdotool)."""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

from standin_fixture import wait_until

HERE = Path(__file__).resolve().parent
ANSWER_TIMEOUT = 10.0
# The stand-ins need Debian's GObject bindings, which belong to its Python.
DEBIAN_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def missing_tools():
    """What this session needs and the machine lacks."""
    missing = [tool for tool in ("dbus-daemon", "xdotool") if not shutil.which(tool)]
    found = subprocess.run([DEBIAN_PYTHON, "-c", "from gi.repository import Gio"], capture_output=True)
    if found.returncode != 0:
        missing.append("python3-gi")
    return missing


def end_with_parent():
    """Run in a child before it starts: the child gets SIGTERM when the test
    process ends, even when a time-out kills it before its clean-up."""
    import ctypes

    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_bus(directory):
    """A dbus-daemon with the session configuration; returns (process, address)."""
    directory.mkdir(parents=True, exist_ok=True)
    process = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", f"--address=unix:dir={directory}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        preexec_fn=end_with_parent)
    address = read_line(process.stdout, 10.0)
    if not address:
        process.kill()
        raise AssertionError("dbus-daemon did not start: " + process.stderr.read())
    return process, address.strip()


def read_line(stream, timeout):
    """One line from a pipe, or "" when none came within `timeout` seconds."""
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(stream.readline()), daemon=True).start()
    try:
        return lines.get(timeout=timeout)
    except queue.Empty:
        return ""


def stop_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class DesktopSession:
    def __init__(self, root):
        root = Path(root)
        self.processes = []
        # The shell's own temporary folder, so a check can see what it leaves there.
        self.tmp = root / "tmp"
        self.tmp.mkdir(parents=True, mode=0o700)
        try:
            session_bus, self.session_address = start_bus(root / "session-bus")
            self.processes.append(session_bus)
            system_bus, self.system_address = start_bus(root / "system-bus")
            self.processes.append(system_bus)
            self.standins = subprocess.Popen(
                [DEBIAN_PYTHON, str(HERE / "desktop_standins.py"), "--session", self.session_address,
                 "--system", self.system_address],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                preexec_fn=end_with_parent)
            self.processes.append(self.standins)
            first = read_line(self.standins.stdout, ANSWER_TIMEOUT)
            if json.loads(first or "{}").get("ready") is not True:
                raise AssertionError(f"the desktop stand-ins did not start: {first} {self.standins_stderr()}")
        except BaseException:
            self.stop()
            raise

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.session_address, "DBUS_SYSTEM_BUS_ADDRESS": self.system_address,
                "TMPDIR": str(self.tmp)}

    def standins_stderr(self):
        if self.standins.poll() is None:
            return ""
        return self.standins.stderr.read()

    def ask(self, op, **arguments):
        self.standins.stdin.write(json.dumps({"op": op, **arguments}) + "\n")
        self.standins.stdin.flush()
        line = read_line(self.standins.stdout, ANSWER_TIMEOUT)
        if not line:
            raise AssertionError(f"the desktop stand-ins did not answer {op}: {self.standins_stderr()}")
        reply = json.loads(line)
        if "error" in reply:
            raise AssertionError(f"{op} failed: {reply['error']}")
        return reply

    # ---------------------------------------------------------------- tray

    def wait_for_tray_item(self, timeout=20.0):
        return wait_until(lambda: self.ask("items")["items"], timeout, 0.1, "a tray item")[0]

    def menu(self, item=0):
        return self.ask("menu", item=item)["menu"]

    def click_menu_item(self, item_id, item=0):
        self.ask("click", item=item, id=item_id)

    # ---------------------------------------------------------------- notifications

    def notifications(self):
        return self.ask("notifications")["notifications"]

    def invoke(self, number, action="default"):
        self.ask("invoke", id=number, action=action)

    # ---------------------------------------------------------------- keep-awake

    def inhibitors(self):
        return self.ask("inhibitors")["inhibitors"]

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes = []


# -------------------------------------------------------------------- X input


def xdotool(*arguments, timeout=10.0):
    done = subprocess.run(["xdotool", *map(str, arguments)], capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(map(str, arguments))} failed: {done.stderr.strip()}")
    return done.stdout


def windows_of(pid, name=None):
    """The X windows of process `pid` that are mapped (and carry `name`)."""
    arguments = ["search", "--all", "--onlyvisible", "--pid", pid]
    if name:
        arguments += ["--name", name]
    done = subprocess.run(["xdotool", *map(str, arguments)], capture_output=True, text=True, timeout=10)
    return [int(line) for line in done.stdout.split()]


def wait_for_window(pid, name=None, timeout=30.0):
    return wait_until(lambda: windows_of(pid, name), timeout, 0.1, f"a window of process {pid}")[0]


def geometry(window):
    """(x, y, width, height) of an X window, from xdotool's shell output."""
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def move_pointer(start, end, steps=12):
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        xdotool("mousemove", x, y)
        time.sleep(0.03)  # the drag source and target trade messages between motions
    # A last wiggle, as a hand does: the target answers the position before
    # the button is let go.
    xdotool("mousemove", end[0] + 1, end[1] + 1)
    time.sleep(0.1)
    xdotool("mousemove", *end)
    time.sleep(0.1)


def drag(start, end, back_to=None):
    """A real pointer drag through XTest: press at `start`, move in steps to
    `end` (and on to `back_to`), release there."""
    xdotool("mousemove", *start)
    xdotool("mousedown", 1)
    try:
        move_pointer(start, end)
        if back_to:
            move_pointer(end, back_to)
    finally:
        xdotool("mouseup", 1)


def main(argv):
    """desktop_session.py COMMAND...: runs COMMAND in a fresh desktop session
    (TESSORIC_DESKTOP_SESSION set) and ends with its status."""
    import tempfile

    missing = missing_tools()
    if missing:
        print("missing " + ", ".join(missing) + " (scripts/setup.sh installs them)", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="tessoric-desktop-") as root:
        session = DesktopSession(root)
        try:
            env = dict(os.environ, **session.env(), TESSORIC_DESKTOP_SESSION="1")
            return subprocess.run(argv[1:], env=env).returncode
        finally:
            session.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
