"""Quitting the whole shell from outside, as the system does, once the page is
up and connected: an owned service is shut down through its protocol before
the shell exits 0; an attached service is left running and the shell exits 0
without waiting for it."""

import signal
import subprocess
import time

import pytest

from fixtures.screen import main_window_id
from standin_fixture import lifecycle_events, pid_alive, wait_until

APP_ORIGIN = "tessoric://localhost"


@pytest.fixture
def quitting_shell(shell, shell_prefix):
    """The shell; at the end, every service it launched must be gone too."""
    yield shell
    for launch in shell_prefix.logs.launches():
        wait_until(lambda: not pid_alive(launch["pid"]), timeout=20, what=f"service {launch['pid']} to end")


def wait_for_connected_page(logs, process):
    """The window is on screen and the page has called the service with the
    connection it received from the shell."""
    def connected():
        if process.poll() is not None:
            raise AssertionError(f"the shell ended early with {process.returncode}: {process.stderr.read()}")
        return main_window_id() and any(
            r["headers"].get("origin") == APP_ORIGIN for r in logs.requests() if r["path"].startswith("/api/"))

    wait_until(connected, timeout=60, interval=0.1, what="the connected page")


def finish(process, timeout=40):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return process.returncode, out + err


@pytest.mark.parametrize("signals", [
    pytest.param([signal.SIGTERM], id="SIGTERM"),
    pytest.param([signal.SIGINT], id="SIGINT"),
    # A second quit while the shutdown is under way changes nothing.
    pytest.param([signal.SIGTERM, signal.SIGTERM], id="SIGTERM-twice"),
])
def test_quit_with_an_owned_service_shuts_it_down_then_exits_0(quitting_shell, shell_prefix, dirs, signals):
    _, state = dirs
    # Slow phases keep the shutdown going long enough for a second signal.
    shell_prefix.set_faults({"phase_step_ms": 400})
    process = quitting_shell()
    wait_for_connected_page(shell_prefix.logs, process)

    process.send_signal(signals[0])
    for repeated in signals[1:]:
        shell_prefix.logs.wait_for_request("/api/v1/service/shutdown", method="POST", timeout=20)
        process.send_signal(repeated)
    code, output = finish(process)

    assert code == 0, output
    assert len(shell_prefix.logs.requests("/api/v1/service/shutdown", "POST")) == 1, output
    launches = shell_prefix.logs.launches()
    assert len(launches) == 1
    service_id = next(e["service_id"] for e in lifecycle_events(state) if e.get("event") == "ready")
    assert any(e.get("event") == "finish_accepted" and e.get("service_id") == service_id
               for e in lifecycle_events(state)), output
    assert not (state / "desktop-last-exit.json").exists()
    wait_until(lambda: not pid_alive(launches[0]["pid"]), timeout=10, what="the owned service to end")


def test_quit_with_an_attached_service_exits_0_and_leaves_it_running(quitting_shell, shell_prefix, dirs, standalone):
    workspace, state = dirs
    service = standalone(project="p1", state_dir=state, workspace=workspace, web_dir=shell_prefix.web)
    process = quitting_shell()
    wait_for_connected_page(service.logs, process)

    started = time.monotonic()
    process.send_signal(signal.SIGTERM)
    code, output = finish(process)
    print(f"attached: shell ended {time.monotonic() - started:.2f} s after SIGTERM")

    assert code == 0, output
    assert shell_prefix.logs.launches() == []
    assert service.process.poll() is None
    # Nothing asked the service to stop; it still answers as before.
    assert not [r for r in service.logs.requests(method="POST") if r["path"].startswith("/api/v1/service/shutdown")]
    assert not any(e.get("event") == "shutdown_requested" for e in lifecycle_events(state))
    status, record = service.status()
    assert status == 200 and record["phase"] == "running"
