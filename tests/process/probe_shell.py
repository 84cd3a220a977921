"""The shell with the probe page (tests/tessoric-desktop-probe) in a desktop
session: the test queues commands that the page runs against the shell and
reads back, from the stand-in's request log, every answer and desktop event
the page saw."""

import json
import os
import shutil
import signal
from pathlib import Path

from standin_fixture import build_dir, wait_until

REPORT_PATH = "/api/v1/_standin/probe/report"


def probe_binary():
    path = build_dir() / "tests" / "tessoric-desktop-probe"
    return path if path.is_file() else None


class ProbeShell:
    def __init__(self, prefix, dirs, session, env=None):
        self.prefix = prefix
        self.workspace, self.state = dirs
        self.session = session
        self.binary = prefix.bin / "tessoric-desktop-probe"
        if not self.binary.exists():
            shutil.copy2(probe_binary(), self.binary)
        self.extra_env = dict(env or {})
        self.process = None
        self.seq = 0
        self.commands = prefix.logs.dir / "probe-commands.jsonl"

    # ---------------------------------------------------------------- running

    def start(self):
        """Starts the shell and waits until the page has connected."""
        seen = len(self.reports("connected"))
        self.process = self.prefix.start_shell(
            ["--workspace", str(self.workspace), "--private-state", str(self.state), "--project", "p1",
             "--agent-config-root", str(self.prefix.root / "agent-config")],
            env={**self.session.env(), **self.extra_env}, binary=self.binary)
        self.wait_for(lambda: len(self.reports("connected")) > seen, 60, "the probe page to connect")
        return self

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def output(self):
        if self.alive():
            return ""
        out, err = self.process.communicate(timeout=10)
        return (out or "") + (err or "")

    def quit(self, timeout=30):
        """Asks the shell to end as the system does (SIGTERM) and waits for it."""
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout)

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()

    # ---------------------------------------------------------------- the page

    def reports(self, kind=None):
        records = []
        for request in self.prefix.logs.requests(REPORT_PATH, "POST"):
            try:
                record = json.loads(request.get("body", ""))
            except ValueError:
                continue
            if kind is None or record.get("kind") == kind:
                records.append(record["data"])
        return records

    def events(self, name):
        return [r["payload"] for r in self.reports("event") if r["name"] == name]

    def wait_for(self, predicate, timeout, what):
        def check():
            if self.process is not None and self.process.poll() is not None:
                raise AssertionError(f"the shell ended ({self.process.returncode}) while waiting for {what}:\n"
                                     + self.output())
            return predicate()

        return wait_until(check, timeout, 0.05, what)

    def wait_for_event(self, name, predicate=lambda payload: True, timeout=20):
        return self.wait_for(lambda: next((p for p in self.events(name) if predicate(p)), None), timeout,
                             f"the page to hear {name}")

    def queue(self, **command):
        self.seq += 1
        with open(self.commands, "a", encoding="utf-8") as out:
            out.write(json.dumps({"seq": self.seq, **command}, ensure_ascii=False) + "\n")
        return self.seq

    def reply(self, seq, timeout=20):
        return self.wait_for(lambda: next((r for r in self.reports("reply") if r["seq"] == seq), None), timeout,
                             f"the page's answer to command {seq}")

    def invoke(self, command, args=None, timeout=20):
        """Has the page call a shell command; returns its answer {"ok", "value" | "error"}."""
        return self.reply(self.queue(invoke=command, args=args or {}), timeout)

    def probe(self, name):
        answer = self.reply(self.queue(probe=name))
        assert answer["ok"], answer
        return answer["value"]


def process_tree(pid):
    """The process ids below `pid` (children, their children, ...)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def command_line(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return ""


def running(pid):
    """Whether `pid` still runs (a zombie waiting to be reaped does not)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"
