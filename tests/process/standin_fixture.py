"""Helpers for process tests: a temporary install prefix with the shell and the
stand-in service beside it, the stand-in's logs, and waiting for lines and files
instead of sleeping."""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
STANDIN_SOURCE_DIR = REPO / "tests" / "standin"
STANDIN_SCRIPT = STANDIN_SOURCE_DIR / "tessoric_web.py"


def build_dir():
    value = os.environ.get("TESSORIC_BUILD_DIR")
    return Path(value).resolve() if value else REPO / "build"


def shell_binary():
    path = build_dir() / "bin" / "tessoric-desktop"
    return path if path.is_file() else None


def wait_until(predicate, timeout=10.0, interval=0.02, what="condition"):
    """Polls `predicate` until it returns something truthy; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def end_launched_standins(logs, grace=3.0):
    """Ends every stand-in the launch log names that still runs, so a failing
    test never leaves a service behind: SIGTERM, then SIGKILL after `grace`."""
    pids = {r["pid"] for r in logs.launches() if isinstance(r.get("pid"), int)}

    def running_standin(pid):
        try:
            command = Path(f"/proc/{pid}/cmdline").read_bytes()
        except OSError:
            return False
        return b"tessoric" in command and pid_alive(pid)

    running = [pid for pid in pids if running_standin(pid)]
    for pid in running:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while running and time.monotonic() < deadline:
        running = [pid for pid in running if running_standin(pid)]
        time.sleep(0.02)
    for pid in running:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def read_jsonl(path):
    try:
        text = Path(path).read_text(encoding="utf-8")
    except FileNotFoundError:
        return []
    records = []
    for line in text.splitlines():
        if line.strip():
            try:
                records.append(json.loads(line))
            except ValueError:
                pass  # a line being written right now
    return records


class StandinLogs:
    """What the stand-in wrote to its log directory."""

    def __init__(self, log_dir):
        self.dir = Path(log_dir)

    def launches(self):
        return read_jsonl(self.dir / "launches.jsonl")

    def requests(self, path=None, method=None):
        return [
            r
            for r in read_jsonl(self.dir / "requests.jsonl")
            if (path is None or r["path"] == path) and (method is None or r["method"] == method)
        ]

    def wait_for_launches(self, count, timeout=10.0):
        return wait_until(lambda: len(self.launches()) >= count and self.launches(), timeout, what=f"{count} launch(es)")

    def wait_for_request(self, path, method=None, count=1, timeout=10.0):
        return wait_until(
            lambda: len(self.requests(path, method)) >= count and self.requests(path, method),
            timeout,
            what=f"{count} request(s) to {path}",
        )


def lifecycle_events(private_state):
    return read_jsonl(Path(private_state) / "web-lifecycle.jsonl")


class Prefix:
    """A temporary install: bin/ with the shell, the stand-in as tessoric-web and a
    regular tessoric-bridge; share/tessoric/web; plus a data, state and log area."""

    def __init__(self, root, with_shell=True):
        self.root = Path(root)
        self.bin = self.root / "bin"
        self.web = self.root / "share" / "tessoric" / "web"
        self.home = self.root / "home"
        self.logs = StandinLogs(self.root / "standin-log")
        self.faults_file = self.root / "faults.json"
        for d in (self.bin, self.web.parent, self.home, self.logs.dir):
            d.mkdir(parents=True, exist_ok=True)

        shutil.copy2(STANDIN_SCRIPT, self.bin / "tessoric-web")
        os.chmod(self.bin / "tessoric-web", 0o755)
        (self.bin / "tessoric-bridge").write_text("#!/bin/sh\nexit 0\n")
        os.chmod(self.bin / "tessoric-bridge", 0o755)

        built_web = build_dir() / "share" / "tessoric" / "web"
        if (built_web / "index.html").is_file():
            shutil.copytree(built_web, self.web)  # the shell refuses a linked web directory
        else:
            self.web.mkdir()
            (self.web / "index.html").write_text("<!doctype html><title>Tessoric</title>\n", encoding="utf-8")

        self.shell = None
        if with_shell and shell_binary():
            target = self.bin / "tessoric-desktop"
            try:
                os.link(shell_binary(), target)
            except OSError:
                shutil.copy2(shell_binary(), target)
            self.shell = target
        self.set_faults({})

    @property
    def standin(self):
        return self.bin / "tessoric-web"

    def set_faults(self, faults):
        self.faults_file.write_text(json.dumps(faults), encoding="utf-8")

    def env(self, extra=None):
        env = dict(os.environ)
        env.update(
            {
                "HOME": str(self.home),
                "XDG_DATA_HOME": str(self.home / ".local" / "share"),
                "TESSORIC_STANDIN_LOG_DIR": str(self.logs.dir),
                "TESSORIC_STANDIN_FAULTS": str(self.faults_file),
                "TESSORIC_STANDIN_SOURCE": str(STANDIN_SOURCE_DIR),
            }
        )
        env.update(extra or {})
        return env

    def launch_arguments(self, workspace, private_state, project="p1", ready_file=None, agent_config=None):
        ready_file = ready_file or Path(private_state) / f"web-ready-desktop-{os.urandom(16).hex()}.json"
        return [
            "--workspace", str(workspace),
            "--private-state", str(private_state),
            "--project", project,
            "--web-dir", str(self.web),
            "--port", "0",
            "--ready-file", str(ready_file),
            "--parent-stdin",
            "--agent-config-root", str(agent_config or self.root / "agent-config"),
        ]

    def start_standin(self, arguments, cwd=None, env=None):
        """Starts tessoric-web as the shell would: stdin a pipe, output discarded."""
        return subprocess.Popen(
            [str(self.standin), *arguments],
            cwd=cwd or self.root,
            env=self.env(env),
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )

    def run_shell(self, arguments, env=None, timeout=60.0):
        """Runs the shell to its end; returns the completed process (text output)."""
        if not self.shell:
            raise RuntimeError("the shell binary is not built")
        return subprocess.run(
            [str(self.shell), *arguments],
            cwd=self.root,
            env=self.env(env),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=timeout,
        )

    def start_shell(self, arguments, env=None, binary=None):
        binary = binary or self.shell
        if not binary:
            raise RuntimeError("the shell binary is not built")
        return subprocess.Popen(
            [str(binary), *arguments],
            cwd=self.root,
            env=self.env(env),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )


class Standalone:
    """The stand-in started by a test before the shell, with its own state directory."""

    def __init__(self, process, announced, state_dir, workspace, logs):
        self.process = process
        self.origin = announced["origin"]
        self.token = announced["token"]
        self.service_id = announced["service_id"]
        self.state_dir = Path(state_dir)
        self.workspace = Path(workspace)
        self.logs = logs

    def status(self):
        """The service's answer to GET /api/v1/service: (HTTP status, record)."""
        request = urllib.request.Request(self.origin + "/api/v1/service",
                                         headers={"Authorization": f"Bearer {self.token}"})
        with urllib.request.urlopen(request, timeout=5) as reply:
            return reply.status, json.load(reply)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_standalone(root, project="p1", faults=None, web_dir=None, state_dir=None, workspace=None, timeout=10.0):
    root = Path(root)
    state_dir = Path(state_dir or root / "state")
    workspace = Path(workspace or root / "workspace")
    logs = StandinLogs(root / "standalone-log")
    for d in (state_dir, workspace, logs.dir):
        d.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, TESSORIC_STANDIN_LOG_DIR=str(logs.dir))
    if faults is not None:
        faults_file = root / "standalone-faults.json"
        faults_file.write_text(json.dumps(faults), encoding="utf-8")
        env["TESSORIC_STANDIN_FAULTS"] = str(faults_file)
    arguments = [sys.executable, str(STANDIN_SCRIPT), "--standalone", "--state-dir", str(state_dir),
                 "--workspace", str(workspace), "--project-id", project]
    if web_dir:
        arguments += ["--web-dir", str(web_dir)]
    process = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    # The announcement is read on a helper thread so a stand-in that never
    # writes it cannot hold the test past `timeout`.
    announced = queue.Queue()
    threading.Thread(target=lambda: announced.put(process.stdout.readline()), daemon=True).start()
    try:
        line = announced.get(timeout=timeout)
    except queue.Empty:
        line = ""
    if not line:
        process.kill()
        process.wait()
        raise AssertionError("the standalone stand-in did not announce itself: " + process.stderr.read())
    return Standalone(process, json.loads(line), state_dir, workspace, logs)
