"""An owned service at quit: the shutdown protocol over HTTP, the kill as the
last resort, and the last-exit record."""

import json
import re
import signal
import subprocess

from standin_fixture import lifecycle_events, pid_alive


def quit_when_connected(prefix, process):
    """Waits until the shell has asked its own service for its status (the
    ready wait), then asks the shell to quit as the system would."""
    prefix.logs.wait_for_launches(1, timeout=30)
    prefix.logs.wait_for_request("/api/v1/service", method="GET", timeout=30)
    process.send_signal(signal.SIGTERM)
    try:
        out, err = process.communicate(timeout=40)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    return process.returncode, out + err



def test_quit_walks_the_owned_service_through_shutdown_and_finish(shell, shell_prefix, dirs):
    _, state = dirs
    process = shell()
    code, output = quit_when_connected(shell_prefix, process)
    assert code == 0, output

    events = lifecycle_events(state)
    service_id = next(e["service_id"] for e in events if e.get("event") == "ready")
    shutdowns = shell_prefix.logs.requests("/api/v1/service/shutdown", "POST")
    assert shutdowns, output
    body = shutdowns[0]["body"]
    match = re.fullmatch(
        r'\{"command_id":"([0-9a-f]{32})","expected_version":"([^"]+)","project_ids":\["p1"\],'
        r'"service_id":"([^"]+)"\}', body)
    assert match, body
    command_id, _, sent_service_id = match.groups()
    assert sent_service_id == service_id
    assert shutdowns[0]["headers"]["content-type"] == "application/json; charset=utf-8"

    # The shell's own finishes: the page's exit flow, started at once, may read
    # the same ready_to_exit status and send its finish too (with its origin).
    finishes = [r for r in shell_prefix.logs.requests(method="POST")
                if r["path"].endswith("/finish") and "origin" not in r["headers"]]
    assert [r["path"] for r in finishes] == [f"/api/v1/service/shutdown/{command_id}/finish"]
    assert finishes[0]["body"] == f'{{"acknowledge_unconfirmed":false,"service_id":"{service_id}"}}'
    assert any(e.get("event") == "finish_accepted" for e in events)
    assert not (state / "desktop-last-exit.json").exists()
    assert not pid_alive(shell_prefix.logs.launches()[0]["pid"])


def test_service_ignoring_protocol_and_stdin_is_killed_and_recorded(shell, shell_prefix, dirs):
    _, state = dirs
    shell_prefix.set_faults({"stuck_phase": "running", "ignore_stdin_eof": True, "ignore_sigterm": True})
    process = shell()
    code, output = quit_when_connected(shell_prefix, process)
    assert code == 0, output

    launch = shell_prefix.logs.launches()[0]
    assert not pid_alive(launch["pid"])
    events = lifecycle_events(state)
    service_id = next(e["service_id"] for e in events if e.get("event") == "ready")
    assert any(e.get("event") == "parent_stdin_closed" for e in events)

    raw = (state / "desktop-last-exit.json").read_text(encoding="utf-8")
    assert raw == json.dumps(
        {
            "forced": True,
            "message": "桌面拥有的服务未完整确认正常退出；请重新打开后核对中断任务。",
            "service_id": service_id,
            "unconfirmed": [],
        },
        indent=2, sort_keys=True, ensure_ascii=False,
    )
    assert not raw.endswith("\n")
    # The shell kept asking while the service stayed in "running".
    assert len(shell_prefix.logs.requests("/api/v1/service/shutdown", "POST")) > 1
