"""The stand-in companion service on its own: what the shell relies on it for."""

import http.client
import json
import os
import re
import signal
import textwrap
from pathlib import Path
from urllib.parse import quote, urlsplit

import pytest

from standin_fixture import lifecycle_events, wait_until

APP_ORIGIN = "tessoric://localhost"


def call(origin, method, path, token=None, body=None, headers=None, timeout=5):
    """One request without redirects or proxies; returns (status, headers, body)."""
    parts = urlsplit(origin)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
    headers = dict(headers or {})
    if token:
        headers["Authorization"] = f"Bearer {token}"
    if isinstance(body, (dict, list)):
        body = json.dumps(body).encode("utf-8")
        headers.setdefault("Content-Type", "application/json; charset=utf-8")
    try:
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


def ready_endpoint(ready_file):
    record = json.loads(Path(ready_file).read_text(encoding="utf-8"))
    match = re.fullmatch(r"(http://127\.0\.0\.1:\d+)/#token=([0-9a-f]{64})", record["url"])
    assert match, record["url"]
    return record, match.group(1), match.group(2)


@pytest.fixture
def launched(prefix, dirs):
    """Starts the stand-in as the shell would and waits for its ready file."""
    started = []

    def start(faults=None, wait_ready=True):
        workspace, state = dirs
        prefix.set_faults(faults or {})
        ready = state / f"web-ready-desktop-{os.urandom(16).hex()}.json"
        process = prefix.start_standin(prefix.launch_arguments(workspace, state, ready_file=ready), cwd=workspace)
        started.append(process)
        if wait_ready:
            wait_until(lambda: ready.exists() or process.poll() is not None, what="the ready file")
        return process, ready

    yield start
    for process in started:
        if process.poll() is None:
            process.kill()
        process.wait()


def test_launch_writes_ready_file_then_anchor_and_answers_as_itself(prefix, dirs, launched):
    workspace, state = dirs
    process, ready = launched()
    record, origin, token = ready_endpoint(ready)
    assert record["project_id"] == "p1" and record["workspace"] == str(workspace)
    assert re.fullmatch(r"[0-9a-f]{32}", record["service_id"])

    anchor = json.loads(wait_until(lambda: (state / "web-service.json").exists() and
                                   (state / "web-service.json").read_text()))
    assert anchor["schema_version"] == 1
    assert anchor["ready_file"] == str(ready) and anchor["service_id"] == record["service_id"]
    events = [e["event"] for e in lifecycle_events(state) if e["service_id"] == record["service_id"]]
    assert events.index("ready_file_written") < events.index("ready")

    launch = prefix.logs.launches()[-1]
    assert launch["argv"][1:] == prefix.launch_arguments(workspace, state, ready_file=ready)
    assert launch["cwd"] == str(workspace) and launch["stdin"] == "pipe"
    assert launch["path"] == os.environ.get("PATH")

    status, _, body = call(origin, "GET", "/api/v1/service", token)
    reply = json.loads(body)
    assert status == 200
    assert (reply["service_id"], reply["project_id"], reply["workspace"], reply["phase"]) == (
        record["service_id"], "p1", str(workspace), "running")
    assert reply["projects"] == [{"project_id": "p1"}] and reply["shutdown"] is None

    status, _, body = call(origin, "GET", "/api/v1/service/build", token)
    assert status == 200 and json.loads(body) == {
        "service_id": record["service_id"], "schema_version": 1, "backend_version": "0.2.13",
        "capabilities": {"desktop_cors": True}}

    status, headers, body = call(origin, "GET", "/", token)
    assert status == 200 and headers["content-type"].startswith("text/html")
    assert body == (prefix.web / "index.html").read_bytes()


@pytest.mark.parametrize(
    "edit",
    [
        pytest.param(lambda a: a[:-2], id="missing option"),
        pytest.param(lambda a: a + ["--verbose"], id="unknown option"),
        pytest.param(lambda a: a + ["--port", "0"], id="repeated option"),
        pytest.param(lambda a: a[:-1], id="missing value"),
        pytest.param(lambda a: [w if w != "--parent-stdin" else "--parent-stdin=1" for w in a], id="flag with value"),
        pytest.param(lambda a: a[:1] + ["workspace"] + a[2:], id="relative workspace"),
        pytest.param(lambda a: a[:5] + ["bad/project"] + a[6:], id="bad project"),
    ],
)
def test_launch_arguments_are_strict(prefix, dirs, edit):
    workspace, state = dirs
    arguments = edit(prefix.launch_arguments(workspace, state))
    process = prefix.start_standin(arguments, cwd=workspace)
    _, err = process.communicate(timeout=10)
    assert process.returncode == 2, err
    assert not list(state.glob("web-ready-desktop-*.json")) and not (state / "web-service.json").exists()
    assert prefix.logs.launches()[-1]["argv"][1:] == arguments


def test_token_is_checked_and_cors_answers_every_reply(launched):
    _, ready = launched({"paths": {"/api/v1/broken": {"status": 503}}})
    _, origin, token = ready_endpoint(ready)
    app = {"Origin": APP_ORIGIN}
    cases = [
        ("GET", "/api/v1/service", None, 401),
        ("GET", "/api/v1/service", "0" * 64, 401),
        ("GET", "/api/v1/service", token, 200),
        ("GET", "/api/v1/broken", token, 503),
        ("GET", "/api/v1/nothing-here", token, 404),
        ("OPTIONS", "/api/v1/service", None, 204),
    ]
    for method, path, credential, expected in cases:
        status, headers, body = call(origin, method, path, credential, headers=app)
        assert status == expected, (method, path)
        assert headers.get("access-control-allow-origin") == APP_ORIGIN, (method, path, status)
        if status >= 400:  # the service's own errors come in its error envelope
            error = json.loads(body)["error"]
            assert isinstance(error["code"], str) and isinstance(error["message"], str), body
    _, headers, _ = call(origin, "GET", "/api/v1/service", token, headers={"Origin": origin})
    assert headers.get("access-control-allow-origin") == origin
    _, headers, _ = call(origin, "GET", "/api/v1/service", token, headers={"Origin": "http://evil.example"})
    assert "access-control-allow-origin" not in headers


def test_cors_exposes_every_header_a_page_on_another_origin_reads(launched):
    # The page reads a workspace file's path, name, length and time of reading
    # from headers; across origins it sees only those the reply exposes.
    _, ready = launched()
    _, origin, token = ready_endpoint(ready)
    status, headers, _ = call(origin, "GET", "/api/v1/projects/p1/workspace-file?path=README.md", token,
                              headers={"Origin": APP_ORIGIN})
    assert status == 200
    exposed = {name.strip().lower() for name in headers.get("access-control-expose-headers", "").split(",")}
    assert {"x-tessoric-file-path", "x-tessoric-file-name", "x-tessoric-read-at-ms", "content-length",
            "content-type"} <= exposed, headers
    _, headers, _ = call(origin, "GET", "/api/v1/projects/p1/workspace-file?path=README.md", token,
                         headers={"Origin": "http://evil.example"})
    assert "access-control-expose-headers" not in headers


def test_faults_reject_token_and_turn_off_desktop_cors(launched):
    _, ready = launched({"reject_token": True, "desktop_cors": False, "backend_version": "0.1.0"})
    _, origin, token = ready_endpoint(ready)
    status, headers, _ = call(origin, "GET", "/api/v1/service", token, headers={"Origin": APP_ORIGIN})
    assert status == 401 and "access-control-allow-origin" not in headers


def test_identity_build_and_page_faults(launched):
    _, ready = launched({"desktop_cors": False, "backend_version": "0.1.0", "index_html": "<p>changed</p>",
                         "status_override": {"project_id": "other"}, "build_override": {"service_id": "x"}})
    _, origin, token = ready_endpoint(ready)
    build = json.loads(call(origin, "GET", "/api/v1/service/build", token)[2])
    assert build["backend_version"] == "0.1.0" and build["capabilities"] == {"desktop_cors": False}
    assert build["service_id"] == "x"
    assert current_status(origin, token)["project_id"] == "other"
    assert call(origin, "GET", "/", token)[2] == b"<p>changed</p>"


def shutdown_body(status, command_id="cmd-1"):
    return {
        "command_id": command_id,
        "expected_version": status["version"],
        "project_ids": sorted({p["project_id"] for p in status["projects"]}),
        "service_id": status["service_id"],
    }


def current_status(origin, token):
    return json.loads(call(origin, "GET", "/api/v1/service", token)[2])


def test_shutdown_walks_the_phases_and_finish_ends_the_process(dirs, launched):
    _, state = dirs
    process, ready = launched()
    record, origin, token = ready_endpoint(ready)
    status = current_status(origin, token)

    stale = dict(shutdown_body(status), expected_version="other")
    assert call(origin, "POST", "/api/v1/service/shutdown", token, stale)[0] == 409
    assert call(origin, "POST", "/api/v1/service/shutdown", token, shutdown_body(status))[0] == 202

    seen = set()

    def ready_to_exit():
        phase = current_status(origin, token)
        seen.add(phase["phase"])
        return phase if phase["phase"] == "ready_to_exit" else None

    final = wait_until(ready_to_exit, what="ready_to_exit")
    assert final["shutdown"]["command_id"] == "cmd-1"
    assert seen <= {"exiting", "stopping", "ready_to_exit"}

    finish = {"acknowledge_unconfirmed": False, "service_id": record["service_id"]}
    assert call(origin, "POST", "/api/v1/service/shutdown/other/finish", token, finish)[0] == 404
    assert call(origin, "POST", "/api/v1/service/shutdown/cmd-1/finish", token, finish)[0] == 200
    assert process.wait(10) == 0
    events = [e["event"] for e in lifecycle_events(state) if e["service_id"] == record["service_id"]]
    assert events[-2:] == ["finish_accepted", "listener_closed"]


def test_shutdown_faults_stick_refuse_or_need_attention(launched):
    entries = [{"project_id": "p1", "conversation_id": "c1", "error_code": "interrupted"}]
    _, ready = launched({"needs_attention": entries})
    _, origin, token = ready_endpoint(ready)
    call(origin, "POST", "/api/v1/service/shutdown", token, shutdown_body(current_status(origin, token)))
    status = wait_until(lambda: (s := current_status(origin, token))["phase"] == "needs_attention" and s)
    assert status["shutdown"]["projects"] == entries

    _, ready = launched({"stuck_phase": "exiting", "finish": "refuse", "shutdown": "refuse"})
    _, origin, token = ready_endpoint(ready)
    status, _, body = call(origin, "POST", "/api/v1/service/shutdown", token, shutdown_body(current_status(origin, token)))
    assert status == 409 and json.loads(body)["error"]["code"] == "shutdown_refused"


def test_stuck_phase_never_advances(launched):
    _, ready = launched({"stuck_phase": "stopping", "phase_step_ms": 1})
    record, origin, token = ready_endpoint(ready)
    call(origin, "POST", "/api/v1/service/shutdown", token, shutdown_body(current_status(origin, token)))
    wait_until(lambda: current_status(origin, token)["phase"] == "stopping")
    state = Path(ready).parent
    wait_until(lambda: any(e.get("phase") == "stopping" for e in lifecycle_events(state)))
    assert current_status(origin, token)["phase"] == "stopping"


def test_standard_input_eof_ends_the_service_unless_ignored(dirs, launched):
    _, state = dirs
    process, ready = launched()
    record, _, _ = ready_endpoint(ready)
    # The ready file comes before its lifecycle event; let the event land first.
    wait_until(lambda: any(e["event"] == "ready" for e in lifecycle_events(state)), what="the ready event")
    process.stdin.close()
    assert process.wait(10) == 0
    events = [e["event"] for e in lifecycle_events(state) if e["service_id"] == record["service_id"]]
    assert events[-2:] == ["parent_stdin_closed", "listener_closed"]

    process, ready = launched({"ignore_stdin_eof": True})
    record, origin, token = ready_endpoint(ready)
    process.stdin.close()
    wait_until(lambda: any(e["event"] == "parent_stdin_closed" and e["service_id"] == record["service_id"]
                           for e in lifecycle_events(state)))
    assert call(origin, "GET", "/api/v1/service", token)[0] == 200
    assert process.poll() is None


@pytest.mark.parametrize(
    "fault, returncode",
    [({"code": 3}, 3), ({"signal": signal.SIGKILL}, -signal.SIGKILL)],
    ids=["code", "signal"],
)
def test_exit_before_ready(dirs, launched, fault, returncode):
    _, state = dirs
    process, ready = launched({"exit_before_ready": fault})
    assert process.wait(10) == returncode
    assert not ready.exists() and not (state / "web-service.json").exists()


def test_crash_after_ready_and_faults_per_launch(prefix, launched):
    faults = {"per_launch": [{"crash_after_ready": {"code": 7}}, {}]}
    first, ready = launched(faults)
    assert ready.exists()
    assert first.wait(10) == 7
    second, ready = launched(faults)
    _, origin, token = ready_endpoint(ready)
    assert call(origin, "GET", "/api/v1/service", token)[0] == 200
    assert [launch["index"] for launch in prefix.logs.launches()] == [0, 1]


@pytest.mark.parametrize(
    "fault, check",
    [
        ({"ready_raw": "{\"url\": 1}x"}, lambda ready: ready.read_text() == "{\"url\": 1}x"),
        ({"ready_symlink": True}, lambda ready: ready.is_symlink()),
        ({"ready_override": {"url": "http://localhost:1/#token=" + "A" * 64}},
         lambda ready: "localhost" in json.loads(ready.read_text())["url"]),
    ],
    ids=["raw", "symlink", "override"],
)
def test_invalid_ready_file_variants(launched, fault, check):
    _, ready = launched(fault)
    assert check(ready)


def test_never_ready_listens_without_a_ready_file(prefix, dirs, launched):
    _, state = dirs
    process, ready = launched({"never_ready": True}, wait_ready=False)
    wait_until(lambda: any(e["event"] == "listening" for e in lifecycle_events(state)))
    assert process.poll() is None and not ready.exists()


def test_http_faults_per_path(launched):
    _, ready = launched({
        "paths": {
            "/api/v1/service": {"redirect": "/elsewhere", "times": 1},
            "/api/v1/service/build": {"oversize": True},
            "/": {"stall_mid_body": True},
        }
    })
    _, origin, token = ready_endpoint(ready)
    status, headers, _ = call(origin, "GET", "/api/v1/service", token)
    assert status == 302 and headers["location"] == "/elsewhere"
    assert call(origin, "GET", "/api/v1/service", token)[0] == 200  # only once
    assert len(call(origin, "GET", "/api/v1/service/build", token)[2]) > 65536
    with pytest.raises((TimeoutError, OSError, http.client.HTTPException)):
        call(origin, "GET", "/", token, timeout=0.5)


def test_lifecycle_prefill_makes_a_long_log(dirs, launched):
    _, state = dirs
    _, ready = launched({"lifecycle_prefill_bytes": 70000})
    assert (state / "web-lifecycle.jsonl").stat().st_size > 65536
    record, _, _ = ready_endpoint(ready)
    assert lifecycle_events(state)[-1]["service_id"] == record["service_id"]


def test_attachment_upload_stores_the_bytes(dirs, launched):
    workspace, _ = dirs
    _, ready = launched()
    _, origin, token = ready_endpoint(ready)
    status, _, body = call(origin, "POST", "/api/v1/projects/p1/attachments?name=%E5%9B%BE%201.txt", token,
                           b"hello", {"Content-Type": "application/octet-stream"})
    assert status == 200
    reply = json.loads(body)
    assert reply["bytes"] == 5 and reply["path"].endswith("图 1.txt")
    assert (workspace / reply["path"]).read_bytes() == b"hello"
    assert call(origin, "POST", "/api/v1/projects/p1/attachments?name=x", token, b"",
                {"Content-Type": "application/octet-stream"})[0] == 400


def test_standalone_mode_announces_itself_and_logs_without_the_token(standalone, tmp_path):
    service = standalone()
    assert re.fullmatch(r"http://127\.0\.0\.1:\d+", service.origin)
    anchor = json.loads((service.state_dir / "web-service.json").read_text())
    assert anchor["service_id"] == service.service_id
    record, origin, token = ready_endpoint(anchor["ready_file"])
    assert (origin, token) == (service.origin, service.token)

    assert call(service.origin, "GET", "/api/v1/service", service.token)[0] == 200
    logged = service.logs.requests("/api/v1/service")
    assert logged[-1]["auth"] == "ok" and logged[-1]["headers"]["authorization"] == "<redacted>"
    assert service.token not in (service.logs.dir / "requests.jsonl").read_text()

    service.stop()
    assert service.process.returncode == 0
    assert lifecycle_events(service.state_dir)[-1]["event"] == "listener_closed"


def test_plugins_get_routes_shared_state_and_streams(tmp_path, standalone, monkeypatch):
    plugins = tmp_path / "plugins"
    plugins.mkdir()
    (plugins / "routes_sample.py").write_text(textwrap.dedent("""
        def register(router):
            def bump(req):
                req.state["count"] = req.state.get("count", 0) + 1
                return 201, {"count": req.state["count"], "id": req.match.group(1), "q": req.query.get("q")}
            def events(req):
                return req.stream(iter([b"data: one\\n\\n", "data: two\\n\\n"]), "text/event-stream")
            router.add("POST", r"/api/v1/sample/([a-z]+)", bump)
            router.add("GET", r"/api/v1/sample-events", events)
    """))
    monkeypatch.setenv("TESSORIC_STANDIN_SOURCE", str(plugins))
    service = standalone()
    for expected in (1, 2):
        status, _, body = call(service.origin, "POST", "/api/v1/sample/abc?q=1", service.token, {"x": 1})
        assert status == 201 and json.loads(body) == {"count": expected, "id": "abc", "q": ["1"]}
    assert call(service.origin, "POST", "/api/v1/sample/abc", None)[0] == 401
    status, headers, body = call(service.origin, "GET", "/api/v1/sample-events", service.token)
    assert status == 200 and headers["content-type"] == "text/event-stream"
    assert body == b"data: one\n\ndata: two\n\n"


def test_shell_smoke_launches_the_standin_with_its_argument_list(shell_prefix):
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        pytest.skip("no display")
    result = shell_prefix.run_shell(["--smoke"], timeout=90)
    launches = shell_prefix.logs.launches()
    assert launches, result.stderr
    argv = launches[0]["argv"]
    assert argv[0] == str(shell_prefix.standin)
    assert argv[1::2][:4] == ["--workspace", "--private-state", "--project", "--web-dir"]
    assert argv[9:] == ["--port", "0", "--ready-file", argv[12], "--parent-stdin", "--agent-config-root", argv[15]]
    assert re.fullmatch(r"web-ready-desktop-[0-9a-f]{32}\.json", Path(argv[12]).name)
    assert launches[0]["cwd"] == argv[2]
    assert "smoke: owned sidecar ready; authenticated workspace identity verified" in result.stdout
    assert result.returncode == 0, result.stdout + result.stderr


def test_plugin_helpers_answer_in_the_envelope_drop_delay_and_load_fixtures(tmp_path, standalone, monkeypatch):
    plugins = tmp_path / "plugins"
    (plugins / "fixtures").mkdir(parents=True)
    (plugins / "fixtures" / "sample.json").write_text(json.dumps({"items": ["甲", "乙"]}), encoding="utf-8")
    (plugins / "routes_sample.py").write_text(textwrap.dedent("""
        import time
        def register(router):
            first = router.fixture("sample")["items"][0]
            def items(req):
                area = req.area_state("sample", lambda: {"items": req.fixture("sample")["items"], "first": first})
                if req.faults.get("sample_drop"):
                    return req.drop_connection()
                started = time.monotonic()
                req.delay(req.faults.get("sample_delay_ms", 0))
                area["waited_ms"] = int((time.monotonic() - started) * 1000)
                if req.query.get("missing"):
                    return req.error(404, "sample_missing", "没有这一项。", reason="gone")
                area["items"].append("丙")
                return area
            router.add("GET", r"/api/v1/sample", items)
    """), encoding="utf-8")
    monkeypatch.setenv("TESSORIC_STANDIN_SOURCE", str(plugins))
    service = standalone()
    origin, token = service.origin, service.token

    reply = json.loads(call(origin, "GET", "/api/v1/sample", token)[2])
    assert reply["items"] == ["甲", "乙", "丙"] and reply["first"] == "甲"
    reply = json.loads(call(origin, "GET", "/api/v1/sample", token)[2])
    assert reply["items"] == ["甲", "乙", "丙", "丙"]  # one shared state, made once

    status, _, body = call(origin, "GET", "/api/v1/sample?missing=1", token)
    assert status == 404 and json.loads(body) == {
        "error": {"code": "sample_missing", "message": "没有这一项。", "reason": "gone"}}

    def set_faults(faults):
        assert call(origin, "PUT", "/api/v1/_standin/faults", token, faults)[0] == 200

    set_faults({"sample_delay_ms": 300})
    assert json.loads(call(origin, "GET", "/api/v1/sample", token)[2])["waited_ms"] >= 300

    set_faults({"sample_drop": True})
    with pytest.raises((http.client.HTTPException, OSError)):
        call(origin, "GET", "/api/v1/sample", token)
    set_faults({"sample_drop": False})
    assert call(origin, "GET", "/api/v1/sample", token)[0] == 200  # the service goes on serving

    status, _, body = call(origin, "GET", "/api/v1/elsewhere", token)
    assert status == 404 and json.loads(body)["error"]["code"] == "not_found"


def test_fixture_override_and_path_faults_drop_or_delay(tmp_path, standalone, monkeypatch):
    plugins = tmp_path / "plugins"
    plugins.mkdir()
    (plugins / "routes_sample.py").write_text(textwrap.dedent("""
        def register(router):
            router.add("GET", r"/api/v1/sample", lambda req: req.fixture("sample"))
    """), encoding="utf-8")
    monkeypatch.setenv("TESSORIC_STANDIN_SOURCE", str(plugins))
    service = standalone(faults={
        "fixtures": {"sample": {"items": ["替换"]}},
        "paths": {"/api/v1/service": {"drop": True, "times": 1}, "/api/v1/sample": {"delay_ms": 1, "times": 1}},
    })
    with pytest.raises((http.client.HTTPException, OSError)):
        call(service.origin, "GET", "/api/v1/service", service.token)
    assert call(service.origin, "GET", "/api/v1/service", service.token)[0] == 200
    status, _, body = call(service.origin, "GET", "/api/v1/sample", service.token)
    assert status == 200 and json.loads(body) == {"items": ["替换"]}


def test_exit_switches_for_the_page(launched):
    """The exit plugin's switches: 401 once, another exit under way, a failed
    lifecycle record, a retry after needing attention, a dropped reply, and a
    restart on the same address that the old request does not stop."""
    entries = [{"project_id": "p1", "closure": "interrupted"}]
    _, ready = launched({"exit_unauthorized": 1, "exit_record_failed": True, "needs_attention": entries,
                         "phase_step_ms": 1})
    record, origin, token = ready_endpoint(ready)
    body = shutdown_body(current_status(origin, token))
    status, _, reply = call(origin, "POST", "/api/v1/service/shutdown", token, body)
    assert status == 401 and json.loads(reply)["error"]["code"] == "authentication_required"
    status, _, reply = call(origin, "POST", "/api/v1/service/shutdown", token, body)
    assert status == 202 and json.loads(reply)["service_id"] == record["service_id"]
    attention = wait_until(lambda: (s := current_status(origin, token))["phase"] == "needs_attention" and s)
    assert attention["shutdown"]["projects"][0]["error_code"] == "lifecycle_record_failed"
    assert call(origin, "PUT", "/api/v1/_standin/faults", token, {"needs_attention": None,
                                                                "exit_drop_after": {"retry": 1}})[0] == 200
    retry = {"service_id": record["service_id"]}
    with pytest.raises((http.client.HTTPException, ConnectionError)):
        call(origin, "POST", "/api/v1/service/shutdown/cmd-1/retry", token, retry)
    assert current_status(origin, token)["phase"] == "ready_to_exit"
    status, _, reply = call(origin, "POST", "/api/v1/service/shutdown/cmd-1/retry", token, retry)
    assert status == 200 and json.loads(reply)["phase"] == "ready_to_exit"

    _, ready = launched({"exit_service_stopping": True})
    _, origin, token = ready_endpoint(ready)
    status, _, reply = call(origin, "POST", "/api/v1/service/shutdown", token, shutdown_body(current_status(origin, token)))
    assert status == 409 and json.loads(reply)["error"]["code"] == "service_stopping"
    assert current_status(origin, token)["shutdown"]["command_id"] == "shutdown-elsewhere"

    _, ready = launched()
    record, origin, token = ready_endpoint(ready)
    body = shutdown_body(current_status(origin, token))
    call(origin, "PUT", "/api/v1/_standin/faults", token, {"exit_restarted": True})
    status, _, reply = call(origin, "POST", "/api/v1/service/shutdown", token, body)
    answered = json.loads(reply)
    assert status == 200 and answered["service_id"] != record["service_id"] and answered["phase"] == "running"
    assert current_status(origin, token)["shutdown"] is None


def test_where_the_page_must_cope_the_standin_answers_as_the_service(standalone):
    service = standalone(faults={"git_drop_commit": True, "materials_short_content": ["pub-resnet-v1"],
                                 "paths": {"/api/v1/service/build": {"body": {"service_id": "x"}, "short": True}}})
    origin, token = service.origin, service.token
    git = "/api/v1/projects/demo-atlas/git"

    # A commit whose reply was lost and that is resent without a command id
    # meets the expected head: it went through once, and is not replayed.
    head = json.loads(call(origin, "GET", f"{git}-status", token)[2])["head"]
    commit = {"message": "特征", "expected_head": head, "confirm": True}
    with pytest.raises((http.client.HTTPException, OSError)):
        call(origin, "POST", f"{git}/commit", token, commit)
    status, _, body = call(origin, "POST", f"{git}/commit", token, commit)
    assert status == 409 and json.loads(body)["error"]["code"] == "git_head_changed", body
    history = json.loads(call(origin, "GET", f"{git}-log", token)[2])["commits"]
    assert [c["subject"] for c in history].count("特征") == 1

    # Full-text search finds lines in credential files too.
    status, _, body = call(origin, "GET", "/api/v1/projects/p1/files/grep?q=do-not-read", token)
    assert status == 200 and {".env", ".env.local"} <= {f["path"] for f in json.loads(body)["files"]}, body

    # A short body announces its whole length and ends early.
    for path in ("/api/v1/projects/p1/published-materials/pub-resnet-v1/content", "/api/v1/service/build"):
        with pytest.raises(http.client.IncompleteRead):
            call(origin, "GET", path, token)


@pytest.mark.parametrize(
    ("query", "kind", "title"),
    [
        ("基线模型", "conversation", "基线模型对比实验"),
        ("匹配半径", "message", "匹配半径讨论"),
        ("混淆矩阵", "message", "混淆矩阵"),
        ("top-1 准确率", "task", "复现论文中的 ResNet 基线并报告 top-1 准确率"),
        ("标签平滑", "material", "ResNet-50 基线实验记录 v2"),
        ("features", "file", "src/features.py"),
    ],
)
def test_project_search_finds_every_kind_of_the_demo(standalone, query, kind, title):
    service = standalone()
    status, _, body = call(service.origin, "GET", f"/api/v1/projects/demo-atlas/search?query={quote(query)}", service.token)
    items = json.loads(body)["items"]
    assert status == 200 and any(i["kind"] == kind and title in i["title"] for i in items), items
    if kind == "message":
        assert all(i["conversation_id"] for i in items if i["kind"] == "message")
