"""Finding a running service through web-service.json: attach when it matches
this installation, ask when it does not, launch our own when it is stale."""

import json
import signal
import socket
import subprocess
import time

import pytest

from standin_fixture import wait_until



def quit_shell(process):
    process.send_signal(signal.SIGTERM)
    try:
        out, err = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    return process.returncode, out + err


def running_service(standalone, shell_prefix, dirs, faults=None):
    workspace, state = dirs
    return standalone(project="p1", state_dir=state, workspace=workspace, web_dir=shell_prefix.web, faults=faults)


def test_matching_service_is_attached_and_outlives_the_shell(shell, shell_prefix, dirs, standalone):
    service = running_service(standalone, shell_prefix, dirs)
    process = shell()
    # The version check fetched "/", and the watcher's identity probes follow.
    service.logs.wait_for_request("/", method="GET", timeout=30)
    service.logs.wait_for_request("/api/v1/service/build", method="GET", count=2, timeout=30)
    assert len(service.logs.requests("/api/v1/service", "GET")) >= 2  # discovery, then the confirmation

    code, output = quit_shell(process)
    assert code == 0, output
    assert service.process.poll() is None
    # The page works with the service (it opens the project, say); the shell
    # itself never asks an attached service to shut down.
    shutdowns = [r for r in service.logs.requests(method="POST") if r["path"].startswith("/api/v1/service/shutdown")]
    assert shutdowns == []
    assert shell_prefix.logs.launches() == []
    status, record = service.status()
    assert status == 200 and record["phase"] == "running"


def test_version_mismatch_never_requests_the_page(shell, shell_prefix, dirs, standalone):
    service = running_service(standalone, shell_prefix, dirs, faults={"backend_version": "0.2.12"})
    process = shell()
    service.logs.wait_for_request("/api/v1/service/build", method="GET", timeout=30)
    # The page would be fetched right after the build record; give it that chance.
    with pytest.raises(AssertionError):
        wait_until(lambda: service.logs.requests("/", "GET"), timeout=1.5, what='GET "/"')

    code, output = quit_shell(process)
    assert code == 0, output
    assert service.logs.requests("/", "GET") == []
    assert service.logs.requests(method="POST") == []
    assert shell_prefix.logs.launches() == []  # the user was asked; nothing launched
    assert service.process.poll() is None


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_stale_announcement_leads_to_a_launch_of_our_own(shell, shell_prefix, dirs):
    workspace, state = dirs
    ready = state / "web-ready-stale.json"
    ready.write_text(json.dumps({
        "url": f"http://127.0.0.1:{closed_port()}/#token={'ab' * 32}",
        "service_id": "stale-1",
        "project_id": "p1",
        "workspace": str(workspace),
    }), encoding="utf-8")
    (state / "web-service.json").write_text(json.dumps({
        "schema_version": 1,
        "service_id": "stale-1",
        "project_id": "p1",
        "workspace": str(workspace),
        "ready_file": str(ready),
    }), encoding="utf-8")

    started = time.monotonic()
    process = shell()
    shell_prefix.logs.wait_for_launches(1, timeout=30)
    print(f"own launch {time.monotonic() - started:.2f} s after start")
    shell_prefix.logs.wait_for_request("/api/v1/service", method="GET", timeout=30)

    code, output = quit_shell(process)
    assert code == 0, output
    assert ready.exists()  # the shell never deletes a ready file
    assert shell_prefix.logs.requests("/api/v1/service/shutdown", "POST")
