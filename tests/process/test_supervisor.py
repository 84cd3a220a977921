"""The shell's service supervisor seen from outside: the real shell binary
launching the stand-in service. Skipped until the shell is built and a display
is available."""

import os
import re
import signal
import subprocess
import time

import pytest

from standin_fixture import lifecycle_events, wait_until

DEAD_PROXY = "http://127.0.0.1:9"


@pytest.fixture
def gui_prefix(shell_prefix):
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        pytest.skip("no display for the shell's window")
    return shell_prefix


@pytest.fixture
def shell(gui_prefix, dirs, tmp_path):
    """Starts the shell on a workspace; at the end stops it and waits until every
    service it launched has seen its standard input close and ended."""
    workspace, state = dirs
    agents = tmp_path / "agents"
    started = []

    def start(faults=None, env=None):
        gui_prefix.set_faults(faults or {})
        process = gui_prefix.start_shell(
            ["--workspace", str(workspace), "--private-state", str(state), "--project", "p1",
             "--agent-config-root", str(agents)],
            env=env,
        )
        started.append(process)
        return process

    start.prefix = gui_prefix
    start.workspace, start.state, start.agents = workspace, state, agents
    yield start

    for process in started:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    # Killing the shell closes the services' stdin: each one ends on its own.
    for launch in gui_prefix.logs.launches():
        wait_until(lambda: not pid_alive(launch["pid"]), timeout=10, what=f"service {launch['pid']} to end")


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie of another parent counts as gone.
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


def events_named(state, name):
    return [e for e in lifecycle_events(state) if e.get("event") == name]


@pytest.mark.parametrize(
    "env",
    [
        pytest.param({}, id="plain"),
        pytest.param({"http_proxy": DEAD_PROXY, "HTTP_PROXY": DEAD_PROXY, "all_proxy": DEAD_PROXY,
                      "ALL_PROXY": DEAD_PROXY, "no_proxy": "", "NO_PROXY": ""}, id="dead_proxy"),
    ],
)
def test_launches_with_the_exact_words_directory_and_path(shell, env):
    shell(env=env)
    launch = shell.prefix.logs.wait_for_launches(1, timeout=20)[0]

    argv = launch["argv"]
    assert os.path.realpath(argv[0]) == os.path.realpath(shell.prefix.standin)
    ready, web_dir = argv[12], argv[8]
    # The web directory is passed as the install lays it out; it must be the shipped one.
    assert os.path.realpath(web_dir) == os.path.realpath(shell.prefix.web)
    assert argv[1:] == [
        "--workspace", str(shell.workspace),
        "--private-state", str(shell.state),
        "--project", "p1",
        "--web-dir", web_dir,
        "--port", "0",
        "--ready-file", ready,
        "--parent-stdin",
        "--agent-config-root", str(shell.agents),
    ]
    assert re.fullmatch(re.escape(str(shell.state)) + r"/web-ready-desktop-[0-9a-f]{32}\.json", ready)
    assert launch["cwd"] == str(shell.workspace)
    assert launch["stdin"] == "pipe"
    assert launch["path"] and all(p.startswith("/") for p in launch["path"].split(":"))

    # The ready wait asks the service for its status directly, proxy or not.
    shell.prefix.logs.wait_for_request("/api/v1/service", "GET", timeout=20)
    assert len(shell.prefix.logs.launches()) == 1


def test_three_crashes_after_ready_give_exactly_three_launches(shell):
    shell(faults={"crash_after_ready": {"code": 1, "delay_ms": 300}})
    shell.prefix.logs.wait_for_launches(3, timeout=30)
    wait_until(lambda: len(events_named(shell.state, "crashing")) >= 3, timeout=20, what="the third crash")
    # The restart budget is used up: no fourth launch follows. Absence can only be
    # watched for a while; a restart would come within milliseconds.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        assert len(shell.prefix.logs.launches()) == 3
        time.sleep(0.05)
    # Every launch named a fresh ready file.
    ready_files = {launch["argv"][12] for launch in shell.prefix.logs.launches()}
    assert len(ready_files) == 3


def test_exit_before_ready_is_not_relaunched(shell):
    process = shell(faults={"exit_before_ready": {"code": 3}})
    shell.prefix.logs.wait_for_launches(1, timeout=20)
    # The failure is reported and the shell waits for the user: it stays up and
    # launches nothing more.
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        assert process.poll() is None
        assert len(shell.prefix.logs.launches()) == 1
        time.sleep(0.05)


def test_stalled_status_reply_is_cut_by_its_budget(shell):
    # The first two status replies stall in the middle of their body; each poll's
    # one-second budget ends it, and the third poll connects.
    shell(faults={"paths": {"/api/v1/service": {"stall_mid_body": True, "times": 2}}})
    shell.prefix.logs.wait_for_request("/api/v1/service", "GET", count=3, timeout=20)
    # Connected: the presenter probes nothing for an owned service, but the
    # service keeps running and is not relaunched.
    assert len(shell.prefix.logs.launches()) == 1


def test_smoke_run_exit_before_ready_fails_with_status_one(gui_prefix):
    gui_prefix.set_faults({"exit_before_ready": {"code": 3}})
    result = gui_prefix.run_shell(["--smoke"], timeout=60)
    assert result.returncode == 1
    assert "smoke: owned sidecar ready" not in result.stdout
    assert len(gui_prefix.logs.launches()) == 1
