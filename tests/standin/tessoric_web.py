#!/usr/bin/python3
"""A stand-in for the companion service `tessoric-web`, for tests.

It behaves as the shell relies on the real service to behave: strict
arguments, a ready file and then `web-service.json` written atomically, the
lifecycle log, the status, build and "/" endpoints behind the bearer token,
the shutdown phases, attachments, and an orderly end when standard input
closes. Every launch and every request is logged as one JSON line to
$TESSORIC_STANDIN_LOG_DIR/launches.jsonl and requests.jsonl.

Fault switches come from the JSON file named by $TESSORIC_STANDIN_FAULTS, read
at each launch. The object's keys apply to every launch; a "per_launch" list
adds, for the Nth launch logged in the log directory (counting from 0), the
keys of its Nth object (the last object for later launches). See FAULTS below.

Plugins: every routes_*.py beside the real source file (or in
$TESSORIC_STANDIN_SOURCE) is imported in name order and its register(router)
called (register(router, service) when it takes two arguments);
router.add(method, path_regex, handler) adds a route that runs after the
built-in ones.

A handler receives a Request and returns a body (answered 200), a (status,
body) pair, or what one of these helpers returns:

    def register(router):
        def tasks(req):
            area = req.area_state("tasks", lambda: {"items": req.fixture("tasks")["items"]})
            if req.faults.get("tasks_drop"):
                return req.drop_connection()      # no reply; the client sees a broken exchange
            req.delay(req.faults.get("tasks_delay_ms", 0))   # hold the reply back
            if not area["items"]:
                return req.error(404, "not_found", "没有任务。")   # {"error": {"code", "message"}}
            return {"items": area["items"]}
        router.add("GET", r"/api/v1/projects/([^/]+)/tasks", tasks)

- req.error(status, code, message, **extra): a reply in the service's error
  envelope; extra keys (such as "reason") go inside the envelope.
- req.drop_connection(): closes the client's connection without a reply.
- req.delay(ms): waits up to ms before the handler goes on (ends early when
  the service is ending); answers True when it waited the whole time.
- req.fixture(name) and router.fixture(name): a fresh copy of the demo data
  in fixtures/<name>.json beside the plugins; the fault key "fixtures"
  ({name: data}) replaces one for a launch. Each area keeps its own file.
- req.area_state(name, make): the area's shared state, made once by make()
  under the service's lock; the same object for every later request.
- req.faults: the launch's fault switches; PUT /api/v1/_standin/faults with a
  JSON object merges keys into them while the service runs.
Unknown /api/ paths answer 404 in the error envelope, as the real service does.

Shutdown: a shutdown request moves the phase from "running" through
"stopping" to "ready_to_exit" (or "needs_attention"); an accepted finish moves
it to "exiting", and the process ends shortly after. The status version is a
decimal text that grows with every change. Shutdown and finish answer with
the status record; repeating the accepted command answers it again.

Two modes:
  launch mode, as the shell starts it:
    tessoric-web --workspace W --private-state S --project P --web-dir D
                 --port 0 --ready-file F --parent-stdin --agent-config-root A
  standalone mode, started by a test:
    tessoric_web.py --standalone --state-dir S --workspace W --project-id P
                    [--web-dir D] [--port N]
    prints one JSON line {"origin", "token", "service_id"} once serving and
    serves until killed.
"""

# FAULTS (all optional):
#   exit_before_ready: {"code": N} or {"signal": N}; "delay_ms" waits first
#   ready_delay_ms: N            listen, but write the ready file N ms later
#   never_ready: true            listen, never write the ready file
#   ready_override: {...}        keys merged into the ready record
#   ready_raw: "text"            the ready file's exact content
#   ready_symlink: true          the ready file is a symbolic link to the record
#   no_anchor: true              do not write web-service.json
#   anchor_override: {...}       keys merged into web-service.json
#   reject_token: true           every /api request answers 401
#   status_override: {...}       keys merged into every Status reply
#   build_override: {...}        keys merged into every build reply
#   backend_version: "text"      the build's backend_version (default 0.2.13)
#   desktop_cors: false          capability off, and no CORS for the app origin
#   index_html: "text"           "/" serves this instead of the web dir's index.html
#   crash_after_ready: {"code": N} or {"signal": N}; "delay_ms" (default 0)
#   paths: {"/path": {...}}      per path: "status", "body", "content_type",
#                                "redirect", "html", "oversize", "stall_mid_body",
#                                "short" (the body, one byte short of its length),
#                                "hang", "drop" (close without a reply),
#                                "delay_ms" (then answer as usual, or as the
#                                other keys say), "times" (apply only that many times)
#   fixtures: {name: data}       demo data used instead of fixtures/<name>.json
#   shutdown: "refuse"           POST /api/v1/service/shutdown answers 409
#   finish: "refuse"             the finish request answers 409
#   stuck_phase: "running"|"stopping"|"exiting"   shutdown never gets past it
#                                ("exiting": an accepted finish never ends the process)
#   needs_attention: [entries]   shutdown ends in needs_attention with these projects
#   phase_step_ms: N             time per shutdown phase (default 50)
#   finish_exit_code: N          exit status after an accepted finish (default 0)
#   finish_exit_delay_ms: N      time between an accepted finish and the end (default 50)
#   ignore_stdin_eof: true       keep running when standard input closes
#   ignore_sigterm: true         keep running on SIGTERM
#   lifecycle_prefill_bytes: N   start by appending filler events of another service
#   status_projects: [...]       the Status "projects" value

import base64
import copy
import importlib.util
import json
import os
import re
import secrets
import signal
import socket
import stat
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

BACKEND_VERSION = "0.2.13"
APP_ORIGIN = "tessoric://localhost"
# Headers a cross-origin page never needs named in Access-Control-Expose-Headers.
CORS_UNEXPOSED = {"vary", "transfer-encoding", "access-control-allow-origin", "access-control-allow-headers",
                  "access-control-allow-methods", "access-control-max-age"}
MAX_UPLOAD = 25 * 1024 * 1024
LOGGED_BODY_LIMIT = 65536

LAUNCH_OPTIONS = {
    "--workspace": True,
    "--private-state": True,
    "--project": True,
    "--web-dir": True,
    "--port": True,
    "--ready-file": True,
    "--parent-stdin": False,
    "--agent-config-root": True,
}
STANDALONE_OPTIONS = {
    "--standalone": False,
    "--state-dir": True,
    "--workspace": True,
    "--project-id": True,
    "--web-dir": False,  # optional, with a value
    "--port": False,
}
IDENTIFIER = re.compile(r"[A-Za-z0-9][A-Za-z0-9_-]{0,127}")


class UsageError(Exception):
    pass


def error_body(code, message, **extra):
    """The service's error envelope."""
    return {"error": {"code": code, "message": message, **extra}}


UNAUTHORIZED = error_body("unauthorized", "缺少或无效的访问凭据。")
NOT_FOUND = error_body("not_found", "没有找到这个接口。")
METHOD_NOT_ALLOWED = error_body("method_not_allowed", "这个接口不支持该请求方法。")


# ---------------------------------------------------------------- helpers


def now_ms():
    return int(time.time() * 1000)


def write_atomically(path, text):
    path = Path(path)
    tmp = path.with_name(f".{path.name}.{secrets.token_hex(6)}.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


class JsonLog:
    """Appends one JSON object per line; safe across threads."""

    def __init__(self, path):
        self.path = Path(path) if path else None
        self.lock = threading.Lock()

    def append(self, record):
        if not self.path:
            return
        line = json.dumps(record, ensure_ascii=False) + "\n"
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(line)
            f.flush()


def source_dir():
    """Where the plugins are: $TESSORIC_STANDIN_SOURCE, else beside the real
    file, else (for a copy in a build tree's bin/) the repository's tests/standin."""
    hint = os.environ.get("TESSORIC_STANDIN_SOURCE")
    if hint:
        return Path(hint)
    here = Path(os.path.realpath(__file__)).parent
    if here.name == "standin" or any(here.glob("routes_*.py")):
        return here
    for parent in list(here.parents)[:3]:
        candidate = parent / "tests" / "standin"
        if (candidate / "tessoric_web.py").is_file():
            return candidate
    return here


def default_web_dir():
    build = os.environ.get("TESSORIC_BUILD_DIR")
    if build:
        return Path(build) / "share" / "tessoric" / "web"
    return source_dir().parent.parent / "build" / "share" / "tessoric" / "web"


def read_faults():
    name = os.environ.get("TESSORIC_STANDIN_FAULTS")
    if not name:
        return {}
    try:
        with open(name, encoding="utf-8") as f:
            faults = json.load(f)
    except (OSError, ValueError):
        return {}
    return faults if isinstance(faults, dict) else {}


def faults_for_launch(faults, index):
    per_launch = faults.get("per_launch")
    merged = {k: v for k, v in faults.items() if k != "per_launch"}
    if isinstance(per_launch, list) and per_launch:
        extra = per_launch[min(index, len(per_launch) - 1)]
        if isinstance(extra, dict):
            merged.update(extra)
    return merged


def parse_options(argv, spec, required):
    """Each option at most once, values never empty, nothing unknown."""
    values = {}
    i = 0
    while i < len(argv):
        word = argv[i]
        if word not in spec:
            raise UsageError(f"unknown argument: {word}")
        if word in values:
            raise UsageError(f"repeated option: {word}")
        takes_value = spec[word] or word in ("--web-dir", "--port")
        if takes_value:
            if i + 1 >= len(argv) or argv[i + 1].startswith("--") or argv[i + 1] == "":
                raise UsageError(f"option needs a value: {word}")
            values[word] = argv[i + 1]
            i += 2
        else:
            values[word] = True
            i += 1
    missing = [name for name in required if name not in values]
    if missing:
        raise UsageError("missing option: " + ", ".join(missing))
    return values


def parse_launch_arguments(argv):
    values = parse_options(argv, LAUNCH_OPTIONS, list(LAUNCH_OPTIONS))
    for name in ("--workspace", "--private-state", "--web-dir", "--ready-file", "--agent-config-root"):
        if not values[name].startswith("/"):
            raise UsageError(f"{name} must be absolute")
    if values["--port"] != "0" and not values["--port"].isdigit():
        raise UsageError("--port must be a number")
    if not IDENTIFIER.fullmatch(values["--project"]):
        raise UsageError("invalid --project")
    ready = Path(values["--ready-file"])
    if ready.parent != Path(values["--private-state"]):
        raise UsageError("--ready-file must lie in --private-state")
    return {
        "workspace": values["--workspace"],
        "private_state": values["--private-state"],
        "project_id": values["--project"],
        "web_dir": values["--web-dir"],
        "port": int(values["--port"]),
        "ready_file": values["--ready-file"],
        "parent_stdin": True,
        "agent_config_root": values["--agent-config-root"],
        "standalone": False,
    }


def parse_standalone_arguments(argv):
    values = parse_options(argv, STANDALONE_OPTIONS, ["--standalone", "--state-dir", "--workspace", "--project-id"])
    port = values.get("--port", "0")
    if not port.isdigit():
        raise UsageError("--port must be a number")
    state = values["--state-dir"]
    return {
        "workspace": os.path.abspath(values["--workspace"]),
        "private_state": os.path.abspath(state),
        "project_id": values["--project-id"],
        "web_dir": values.get("--web-dir") or str(default_web_dir()),
        "port": int(port),
        "ready_file": None,
        "parent_stdin": False,
        "agent_config_root": None,
        "standalone": True,
    }


# ---------------------------------------------------------------- routing


def fixtures_dir():
    return source_dir() / "fixtures"


def load_fixture(name, faults):
    """A fresh copy of the demo data called `name`."""
    overrides = faults.get("fixtures")
    if isinstance(overrides, dict) and name in overrides:
        return copy.deepcopy(overrides[name])
    if not re.fullmatch(r"[A-Za-z0-9_-]+", name):
        raise ValueError(f"bad fixture name: {name!r}")
    path = fixtures_dir() / f"{name}.json"
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class Router:
    def __init__(self, service=None):
        self.routes = []
        self.service = service

    def fixture(self, name):
        return load_fixture(name, self.service.faults if self.service else {})

    def add(self, method, path_regex, handler):
        self.routes.append((method.upper(), re.compile(path_regex), handler))

    def find(self, method, path):
        allowed = False
        for route_method, pattern, handler in self.routes:
            match = pattern.fullmatch(path)
            if match:
                if route_method == method or route_method == "*":
                    return handler, match
                allowed = True
        return None, allowed


class Stream:
    def __init__(self, chunks, content_type):
        self.chunks = chunks
        self.content_type = content_type


class Dropped:
    """What a handler returns after dropping its connection."""


class Short:
    """A reply that announces its whole length, sends all but its last byte
    and closes the connection: a real short body."""

    def __init__(self, data, content_type):
        self.data = data
        self.content_type = content_type


DROPPED = Dropped()


class Request:
    def __init__(self, service, method, path, query, headers, body, connection=None):
        self.method = method
        self.path = path
        self.query = query
        self.headers = headers  # case-insensitive
        self.body = body
        self.match = None
        self.state = service.state
        self.faults = service.faults
        self.service = service
        self.dropped = False
        self._connection = connection

    def json(self):
        return json.loads(self.body.decode("utf-8")) if self.body else None

    def stream(self, chunks, content_type="text/event-stream"):
        return Stream(chunks, content_type)

    def short_body(self, data, content_type="application/octet-stream"):
        return Short(data.encode("utf-8") if isinstance(data, str) else bytes(data), content_type)

    def error(self, status, code, message, **extra):
        return status, error_body(code, message, **extra)

    def drop_connection(self):
        self.dropped = True
        if self._connection is not None:
            try:
                self._connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        return DROPPED

    def delay(self, ms):
        if not ms or ms <= 0:
            return True
        return not self.service.ending.wait(ms / 1000.0)

    def fixture(self, name):
        return load_fixture(name, self.faults)

    def area_state(self, name, make):
        with self.service.lock:
            if name not in self.state:
                self.state[name] = make()
            return self.state[name]


# ---------------------------------------------------------------- the service


class Service:
    def __init__(self, options, faults, log_dir):
        self.options = options
        self.faults = faults
        self.state = {}
        self.lock = threading.RLock()
        self.service_id = secrets.token_hex(16)
        self.token = secrets.token_hex(32)
        self.private_state = Path(options["private_state"])
        self.workspace = options["workspace"]
        self.project_id = options["project_id"]
        self.web_dir = Path(options["web_dir"])
        self.requests_log = JsonLog(Path(log_dir) / "requests.jsonl" if log_dir else None)
        self.lifecycle_log = JsonLog(self.private_state / "web-lifecycle.jsonl")
        self.phase = "running"
        self.shutdown = None
        self.version_counter = 1
        self.path_fault_uses = {}
        self.port = 0
        self.server = None
        self.ending = threading.Event()
        self.router = Router(self)
        self.register_builtin_routes()
        self.load_plugins()

    # -- identity and records

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    @property
    def version(self):
        return str(self.version_counter)

    def event(self, name, **extra):
        record = {"ts": now_ms(), "service_id": self.service_id, "event": name, "pid": os.getpid()}
        record.update(extra)
        self.lifecycle_log.append(record)

    def status_record(self):
        with self.lock:
            projects = self.faults.get("status_projects", [{"project_id": self.project_id}])
            record = {
                "service_id": self.service_id,
                "project_id": self.project_id,
                "workspace": self.workspace,
                "version": self.version,
                "phase": self.phase,
                "projects": projects,
                "shutdown": self.shutdown,
            }
        record.update(self.faults.get("status_override", {}))
        return record

    def build_record(self):
        cors = self.faults.get("desktop_cors", True)
        record = {
            "service_id": self.service_id,
            "schema_version": 1,
            "backend_version": self.faults.get("backend_version", BACKEND_VERSION),
            "capabilities": {"desktop_cors": bool(cors)},
        }
        record.update(self.faults.get("build_override", {}))
        return record

    def allowed_origins(self):
        origins = {self.origin}
        if self.faults.get("desktop_cors", True):
            origins.add(APP_ORIGIN)
        origins.update(self.faults.get("cors_origins", []))
        return origins

    # -- start and end

    def listen(self):
        service = self

        class Handler(ServiceHandler):
            pass

        Handler.service = service
        self.server = ThreadingHTTPServer(("127.0.0.1", self.options["port"]), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]

    def ready_record(self):
        record = {
            "url": f"{self.origin}/#token={self.token}",
            "service_id": self.service_id,
            "project_id": self.project_id,
            "workspace": self.workspace,
        }
        record.update(self.faults.get("ready_override", {}))
        return record

    def write_ready_file(self, path):
        path = Path(path)
        raw = self.faults.get("ready_raw")
        text = raw if isinstance(raw, str) else json.dumps(self.ready_record())
        if self.faults.get("ready_symlink"):
            target = path.with_name(path.name + ".target")
            write_atomically(target, text)
            tmp = path.with_name(f".{path.name}.link")
            os.symlink(target, tmp)
            os.replace(tmp, path)
        else:
            write_atomically(path, text)
        self.event("ready_file_written", ready_file=str(path))

    def write_anchor(self, ready_file):
        if self.faults.get("no_anchor"):
            return
        anchor = {
            "schema_version": 1,
            "service_id": self.service_id,
            "project_id": self.project_id,
            "workspace": self.workspace,
            "ready_file": str(ready_file),
            "pid": os.getpid(),
        }
        anchor.update(self.faults.get("anchor_override", {}))
        write_atomically(self.private_state / "web-service.json", json.dumps(anchor, indent=2))

    def end(self, code=0, reason="ended"):
        """Orderly end: close the listener, log it, exit with `code`."""
        with self.lock:
            if self.ending.is_set():
                return
            self.ending.set()
        if self.server:
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            try:
                self.server.socket.close()
            except OSError:
                pass
        self.event("listener_closed", reason=reason)
        sys.stdout.flush()
        os._exit(code)

    def crash(self, spec):
        if not isinstance(spec, dict):
            spec = {"code": 1}
        if "signal" in spec:
            os.kill(os.getpid(), int(spec["signal"]))
            time.sleep(5)
        os._exit(int(spec.get("code", 1)))

    # -- shutdown phases

    def set_phase(self, phase):
        with self.lock:
            self.phase = phase
            self.version_counter += 1
            if self.shutdown is not None:
                self.shutdown["phase"] = phase
        self.event("phase", phase=phase)

    def begin_shutdown(self, command_id, project_ids):
        step = self.faults.get("phase_step_ms", 50) / 1000.0
        stuck = self.faults.get("stuck_phase")
        with self.lock:
            self.shutdown = {
                "command_id": command_id,
                "service_id": self.service_id,
                "project_ids": project_ids,
                "native_helpers_closed": True,
                "projects": [],
            }
            self.version_counter += 1
        self.event("shutdown_requested", command_id=command_id)
        if stuck == "running":
            with self.lock:
                self.shutdown = None
            return

        def advance():
            time.sleep(step)
            if stuck == "stopping":
                return
            self.settle_shutdown()

        self.set_phase("stopping")
        threading.Thread(target=advance, daemon=True).start()

    def settle_shutdown(self):
        """Ends the stopping phase: ready to exit, or needing attention."""
        attention = self.faults.get("needs_attention")
        with self.lock:
            if isinstance(attention, list):
                phase = "needs_attention"
                self.shutdown["projects"] = attention
            else:
                phase = "ready_to_exit"
                self.shutdown["projects"] = [
                    {"project_id": p, "closure": "confirmed", "paused": True, "readiness_closed": True}
                    for p in self.shutdown["project_ids"]
                ]
        self.set_phase(phase)

    def shutdown_reply(self):
        with self.lock:
            record = self.status_record()
            record["command_id"] = self.shutdown["command_id"] if self.shutdown else None
        return record

    # -- routes

    def register_builtin_routes(self):
        add = self.router.add
        add("GET", r"/api/v1/service", lambda req: (200, self.status_record()))
        add("GET", r"/api/v1/service/build", lambda req: (200, self.build_record()))
        add("POST", r"/api/v1/service/shutdown", self.handle_shutdown)
        add("POST", r"/api/v1/service/shutdown/([^/]*)/finish", self.handle_finish)
        add("POST", r"/api/v1/projects/([^/]+)/attachments", self.handle_attachment)
        add("PUT", r"/api/v1/_standin/faults", self.handle_set_faults)

    def load_plugins(self):
        folder = source_dir()
        for path in sorted(folder.glob("routes_*.py")):
            spec = importlib.util.spec_from_file_location(f"standin_{path.stem}", path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            register = getattr(module, "register", None)
            if register:
                if register.__code__.co_argcount >= 2:
                    register(self.router, self)
                else:
                    register(self.router)

    def handle_set_faults(self, req):
        try:
            body = req.json()
        except ValueError:
            body = None
        if not isinstance(body, dict):
            return req.error(400, "invalid_request", "请求内容不是 JSON 对象。")
        with self.lock:
            self.faults.update(body)
        return 200, {"keys": sorted(self.faults)}

    def handle_shutdown(self, req):
        if self.faults.get("shutdown") == "refuse":
            return req.error(409, "shutdown_refused", "本地服务拒绝退出。")
        try:
            body = req.json()
        except ValueError:
            return req.error(400, "invalid_json", "请求内容不是 JSON。")
        if not isinstance(body, dict) or sorted(body) != ["command_id", "expected_version", "project_ids", "service_id"]:
            return req.error(400, "invalid_request", "退出请求格式不正确。")
        if body["service_id"] != self.service_id:
            return req.error(409, "service_mismatch", "退出请求不属于本次启动的服务。")
        with self.lock:
            if self.shutdown is not None and self.shutdown.get("command_id") == body["command_id"]:
                return 202, self.shutdown_reply()
            if self.phase != "running" or self.shutdown is not None:
                return req.error(409, "service_stopping", "另一项关闭流程已在进行中。")
            if body["expected_version"] != self.version:
                return req.error(409, "service_scope_changed", "服务状态已更新。")
        self.begin_shutdown(body["command_id"], body["project_ids"])
        return 202, self.shutdown_reply()

    def handle_finish(self, req):
        command_id = req.match.group(1)
        if self.faults.get("finish") == "refuse":
            return req.error(409, "finish_refused", "本地服务拒绝结束。")
        try:
            body = req.json()
        except ValueError:
            return req.error(400, "invalid_json", "请求内容不是 JSON。")
        if not isinstance(body, dict) or body.get("service_id") != self.service_id:
            return req.error(400, "invalid_request", "结束请求格式不正确。")
        with self.lock:
            if not self.shutdown or self.shutdown.get("command_id") != command_id:
                return req.error(404, "unknown_command", "没有这项退出请求。")
            if self.phase == "exiting":
                return 200, self.shutdown_reply()
            ready = self.phase == "ready_to_exit" or (
                self.phase == "needs_attention" and body.get("acknowledge_unconfirmed") is True
            )
            if not ready:
                return req.error(409, "shutdown_not_ready", "后台仍在收尾。")
        self.set_phase("exiting")
        self.event("finish_accepted", command_id=command_id)
        if self.faults.get("stuck_phase") != "exiting":
            code = int(self.faults.get("finish_exit_code", 0))
            delay = self.faults.get("finish_exit_delay_ms", 50) / 1000.0
            threading.Timer(delay, lambda: self.end(code, "finish")).start()
        return 200, self.shutdown_reply()

    def handle_attachment(self, req):
        project = req.match.group(1)
        if not IDENTIFIER.fullmatch(project):
            return req.error(400, "invalid_project", "无效的 Project 标识。")
        names = req.query.get("name", [""])
        name = os.path.basename(names[0]) or "attachment"
        if not req.body:
            return req.error(400, "empty_file", "不支持上传空文件。")
        if len(req.body) > MAX_UPLOAD:
            return req.error(413, "too_large", "文件超过 25 MiB 大小限制。")
        folder = Path(self.workspace) / ".tessoric" / "attachments" / project
        folder.mkdir(parents=True, exist_ok=True)
        stored = folder / f"{secrets.token_hex(4)}-{name}"
        stored.write_bytes(req.body)
        relative = stored.relative_to(self.workspace).as_posix()
        return 200, {"path": relative, "bytes": len(req.body)}


# ---------------------------------------------------------------- HTTP


class ServiceHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None  # set per server
    # Headers and body go out in separate writes: with Nagle's algorithm the
    # body would wait for the client's delayed ACK, about 40 ms a reply.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    # every method goes through one place
    def do_GET(self):
        self.handle_any()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = do_GET

    def cors_headers(self):
        origin = self.headers.get("Origin")
        if origin and origin in self.service.allowed_origins():
            return {
                "Access-Control-Allow-Origin": origin,
                "Access-Control-Allow-Headers": "Authorization, Content-Type, Cache-Control, Last-Event-ID, If-Match, If-None-Match",
                "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
                "Access-Control-Max-Age": "600",
                "Vary": "Origin",
            }
        return {"Vary": "Origin"}

    def with_cors(self, headers):
        """The reply's headers with the CORS answer; a page on another origin
        may read every header of the reply (the service's `desktop_cors`)."""
        merged = {**self.cors_headers(), **headers}
        if "Access-Control-Allow-Origin" in merged:
            readable = [key for key in merged if key.lower() not in CORS_UNEXPOSED]
            merged["Access-Control-Expose-Headers"] = ", ".join(readable)
        return merged

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length and length.isdigit():
            return self.rfile.read(int(length))
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        return b""

    def log_request_line(self, path, query, body):
        headers = {}
        for key, value in self.headers.items():
            headers[key.lower()] = "<redacted>" if key.lower() == "authorization" else value
        auth = self.headers.get("Authorization")
        record = {
            "ts": now_ms(),
            "method": self.command,
            "path": path,
            "query": query,
            "headers": headers,
            "auth": "missing" if auth is None else ("ok" if auth == f"Bearer {self.service.token}" else "wrong"),
            "body_size": len(body),
        }
        if len(body) <= LOGGED_BODY_LIMIT:
            try:
                record["body"] = body.decode("utf-8")
            except UnicodeDecodeError:
                record["body_base64"] = base64.b64encode(body).decode("ascii")
        self.service.requests_log.append(record)

    def handle_any(self):
        service = self.service
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        body = self.read_body()
        self.log_request_line(path, query, body)

        if self.command == "OPTIONS":
            return self.send(204, b"", {})

        fault = self.path_fault(path)
        if fault is not None and self.apply_path_fault(fault):
            return

        if path.startswith("/api/"):
            auth = self.headers.get("Authorization")
            if service.faults.get("reject_token") or auth != f"Bearer {service.token}":
                return self.reply(401, UNAUTHORIZED)
            handler, found = service.router.find(self.command, path)
            if handler is None:
                return self.reply(405, METHOD_NOT_ALLOWED) if found else self.reply(404, NOT_FOUND)
            return self.run_handler(handler, found, path, query, body)

        handler, found = service.router.find(self.command, path)
        if handler is not None:
            return self.run_handler(handler, found, path, query, body)
        return self.serve_file(path)

    def run_handler(self, handler, match, path, query, body):
        request = Request(self.service, self.command, path, query, self.headers, body, self.connection)
        request.match = match
        try:
            result = handler(request)
        except Exception as error:  # a plugin bug is a 500, reported on stderr
            print(f"stand-in: handler for {path} failed: {error!r}", file=sys.stderr)
            if request.dropped:
                return self.drop()
            return self.reply(500, error_body("internal", str(error)))
        if request.dropped or isinstance(result, Dropped):
            return self.drop()
        return self.reply(*result) if isinstance(result, tuple) else self.reply(200, result)

    def drop(self):
        """Ends the exchange without a reply."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def path_fault(self, path):
        faults = self.service.faults.get("paths", {})
        fault = faults.get(path)
        if not isinstance(fault, dict):
            return None
        times = fault.get("times")
        with self.service.lock:
            used = self.service.path_fault_uses.get(path, 0)
            if times is not None and used >= times:
                return None
            self.service.path_fault_uses[path] = used + 1
        return fault

    def apply_path_fault(self, fault):
        """Answers per the fault; False when the fault only changes the body."""
        if fault.get("hang"):
            time.sleep(3600)
            return True
        delay = fault.get("delay_ms")
        if delay:
            self.service.ending.wait(float(delay) / 1000.0)
        if fault.get("drop"):
            self.drop()
            return True
        status = int(fault.get("status", 200))
        content_type = fault.get("content_type", "application/json")
        if fault.get("redirect"):
            body = fault.get("body", "").encode("utf-8")
            self.send(int(fault.get("status", 302)), body, {"Location": fault["redirect"], "Content-Type": content_type})
            return True
        if fault.get("html"):
            self.send(status, b"<!doctype html><html><body>not json</body></html>", {"Content-Type": "text/html"})
            return True
        if fault.get("oversize"):
            filler = b" " * (65536 + 1024)
            self.send(status, b"{" + filler + b"}", {"Content-Type": content_type})
            return True
        if fault.get("stall_mid_body"):
            body = b'{"service_id": "' + b"x" * 64
            headers = {"Content-Type": content_type, "Content-Length": str(len(body) + 1000)}
            self.send_response(status)
            for key, value in self.with_cors(headers).items():
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            time.sleep(3600)
            return True
        if "body" in fault:
            body = fault["body"]
            data = body.encode("utf-8") if isinstance(body, str) else json.dumps(body).encode("utf-8")
            if fault.get("short"):
                self.send_short(status, Short(data, content_type), {})
            else:
                self.send(status, data, {"Content-Type": content_type})
            return True
        if "status" in fault:
            self.reply(status, error_body("injected", f"注入的故障（HTTP {status}）。"))
            return True
        return False

    def serve_file(self, path):
        service = self.service
        if self.command not in ("GET", "HEAD"):
            return self.reply(405, METHOD_NOT_ALLOWED)
        if path == "/" or path == "/index.html":
            override = service.faults.get("index_html")
            if isinstance(override, str):
                return self.send(200, override.encode("utf-8"), {"Content-Type": "text/html; charset=utf-8"})
            target = service.web_dir / "index.html"
        else:
            relative = urllib.parse.unquote(path).lstrip("/")
            target = (service.web_dir / relative).resolve()
            root = service.web_dir.resolve()
            if root != target and root not in target.parents:
                return self.reply(404, NOT_FOUND)
        if not target.is_file():
            return self.reply(404, NOT_FOUND)
        return self.send(200, target.read_bytes(), {"Content-Type": content_type_of(target)})

    def reply(self, status, body=b"", headers=None):
        headers = dict(headers or {})
        if isinstance(body, Stream):
            return self.send_stream(status, body, headers)
        if isinstance(body, Short):
            return self.send_short(status, body, headers)
        if isinstance(body, (dict, list)) or body is None:
            data = json.dumps(body, ensure_ascii=False).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        elif isinstance(body, str):
            data = body.encode("utf-8")
            headers.setdefault("Content-Type", "text/plain; charset=utf-8")
        else:
            data = bytes(body)
            headers.setdefault("Content-Type", "application/octet-stream")
        return self.send(status, data, headers)

    def send(self, status, data, headers):
        self.send_response(status)
        merged = self.with_cors({**headers, "Content-Length": str(len(data)), "Cache-Control": "no-store"})
        for key, value in merged.items():
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            try:
                self.wfile.write(data)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

    def send_short(self, status, short, headers):
        self.send_response(status)
        merged = self.with_cors({
            **headers,
            "Content-Type": short.content_type,
            "Content-Length": str(len(short.data)),
            "Cache-Control": "no-store",
        })
        for key, value in merged.items():
            self.send_header(key, value)
        self.end_headers()
        try:
            self.wfile.write(short.data[:-1])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.drop()

    def send_stream(self, status, stream, headers):
        self.send_response(status)
        merged = self.with_cors({
            **headers,
            "Content-Type": stream.content_type,
            "Cache-Control": "no-store",
            "Transfer-Encoding": "chunked",
        })
        for key, value in merged.items():
            self.send_header(key, value)
        self.end_headers()
        try:
            for chunk in stream.chunks:
                if isinstance(chunk, str):
                    chunk = chunk.encode("utf-8")
                if not chunk:
                    continue
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True


def content_type_of(path):
    types = {
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".mjs": "text/javascript; charset=utf-8",
        ".css": "text/css; charset=utf-8",
        ".json": "application/json",
        ".svg": "image/svg+xml",
        ".png": "image/png",
        ".ico": "image/x-icon",
        ".woff2": "font/woff2",
        ".wasm": "application/wasm",
        ".map": "application/json",
        ".txt": "text/plain; charset=utf-8",
    }
    return types.get(path.suffix.lower(), "application/octet-stream")


# ---------------------------------------------------------------- main


def log_launch(log_dir, argv):
    if not log_dir:
        return 0
    Path(log_dir).mkdir(parents=True, exist_ok=True)
    path = Path(log_dir) / "launches.jsonl"
    try:
        index = sum(1 for _ in open(path, encoding="utf-8"))
    except OSError:
        index = 0
    try:
        stdin_kind = "pipe" if stat.S_ISFIFO(os.fstat(0).st_mode) else "other"
    except OSError:
        stdin_kind = "closed"
    JsonLog(path).append(
        {
            "ts": now_ms(),
            "index": index,
            "pid": os.getpid(),
            "argv": sys.argv,
            "cwd": os.getcwd(),
            "path": os.environ.get("PATH"),
            "stdin": stdin_kind,
        }
    )
    return index


def watch_parent_stdin(service):
    def run():
        try:
            while os.read(0, 65536):
                pass
        except OSError:
            pass
        service.event("parent_stdin_closed")
        if not service.faults.get("ignore_stdin_eof"):
            service.end(0, "parent_stdin_closed")

    threading.Thread(target=run, daemon=True).start()


def prefill_lifecycle(service, size):
    filler = {"ts": now_ms(), "service_id": "earlier-service", "event": "filler", "pad": "x" * 200}
    line = json.dumps(filler) + "\n"
    with open(service.private_state / "web-lifecycle.jsonl", "a", encoding="utf-8") as f:
        written = 0
        while written <= size:
            f.write(line)
            written += len(line)


def main(argv):
    log_dir = os.environ.get("TESSORIC_STANDIN_LOG_DIR")
    standalone = "--standalone" in argv
    index = log_launch(log_dir, argv)
    faults = faults_for_launch(read_faults(), index)
    try:
        options = parse_standalone_arguments(argv) if standalone else parse_launch_arguments(argv)
    except UsageError as error:
        print(f"tessoric-web: {error}", file=sys.stderr)
        return 2

    before = faults.get("exit_before_ready")
    if before is not None:
        spec = before if isinstance(before, dict) else {"code": int(before)}
        time.sleep(spec.get("delay_ms", 0) / 1000.0)
        if "signal" in spec:
            os.kill(os.getpid(), int(spec["signal"]))
            time.sleep(5)
        return int(spec.get("code", 1))

    Path(options["private_state"]).mkdir(parents=True, exist_ok=True)
    service = Service(options, faults, log_dir)
    if faults.get("lifecycle_prefill_bytes"):
        prefill_lifecycle(service, int(faults["lifecycle_prefill_bytes"]))
    service.listen()
    service.event("listening", port=service.port)

    def on_sigterm(signum, frame):
        if not faults.get("ignore_sigterm"):
            service.end(0, "sigterm")

    signal.signal(signal.SIGTERM, on_sigterm)
    if options["parent_stdin"]:
        watch_parent_stdin(service)

    ready_file = options["ready_file"]
    if options["standalone"]:
        ready_file = str(Path(options["private_state"]) / f"web-ready-standalone-{service.service_id}.json")

    def announce():
        delay = faults.get("ready_delay_ms")
        if delay:
            time.sleep(delay / 1000.0)
        if faults.get("never_ready"):
            return
        service.write_ready_file(ready_file)
        service.write_anchor(ready_file)
        service.event("ready")
        if options["standalone"]:
            print(json.dumps({"origin": service.origin, "token": service.token, "service_id": service.service_id}))
            sys.stdout.flush()
        crash = faults.get("crash_after_ready")
        if crash is not None:
            spec = crash if isinstance(crash, dict) else {"code": int(crash)}
            time.sleep(spec.get("delay_ms", 0) / 1000.0)
            service.event("crashing")
            service.crash(spec)

    threading.Thread(target=announce, daemon=True).start()
    try:
        service.server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        service.end(0, "interrupt")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
