"""Stand-in routes for agent management, provider accounts and the default
collaboration team, over the demo data in fixtures/agents.json: the agent
catalogue, the runtime list and its detections, scans, version checks,
executable paths and the service's file picker, updates, login states and the
login terminal, the Antigravity sign-in, provider accounts, model sources and
the team preferences.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  agents_fail_team_save: true     saving the team preferences answers 500
  agents_fail_runtimes: true      the runtime list answers 500
  agents_fail_accounts: true      the provider accounts answer 500
  agents_fail_update: true        running an update reports a failed command
  agents_no_picker: true          the service's file picker is unsupported
  agents_oauth_echo: true         a pasted sign-in code is refused (400) repeating it
"""

import copy
import re
import time
import uuid

CONFIG = r"/api/v1/agent-config"


def _state(req):
    def make():
        demo = req.fixture("agents")
        demo["operations"] = {}
        demo["pickers"] = {}
        demo["oauth"] = {"flow_id": None, "phase": "idle", "authorization_url": None, "reads": 0}
        return demo

    return req.area_state("agents", make)


def _runtime(state, runtime_id):
    return next((r for r in state["runtimes"] if r["runtime"] == runtime_id), None)


def _in_front(router, method, path, sample, make):
    """Serves `path` before any plugin loaded earlier; `make` gets the earlier handler of `sample` (or None)."""
    earlier, _ = router.find(method, sample)
    router.routes.insert(0, (method, re.compile(path), make(earlier)))


def _merge_catalog(theirs, ours):
    """The other plugin's agents keep their own fields; ours fill in what they lack and join them."""
    merged = []
    for agent in theirs.get("agents", []):
        mine = next((a for a in ours["agents"] if a["id"] == agent["id"]), {})
        merged.append({**mine, **agent})
    known = {a["id"] for a in merged}
    merged += [a for a in ours["agents"] if a["id"] not in known]
    return {**theirs, "agents": merged}


def register(router):
    add = router.add

    # ------------------------------------------------------------ catalogue and detection

    def catalog(req):
        return _state(req)["catalog"]

    def detections(req):
        return _state(req)["detections"]

    def scan(req):
        body = req.json() or {}
        state = _state(req)
        command_id = body.get("command_id") or f"scan-{uuid.uuid4()}"
        op = {"id": f"op-{uuid.uuid4().hex[:8]}", "kind": "scan", "command_id": command_id, "state": "succeeded"}
        state["operations"][op["id"]] = op
        state["operations"][command_id] = op
        state["detections"]["command_id"] = command_id
        state["detections"]["state"] = "succeeded"
        return {"operation": op, "detections": state["detections"]}

    def operation(req):
        op = _state(req)["operations"].get(req.match.group(1))
        if op is None:
            return req.error(404, "operation_not_found", "操作不存在。")
        return op

    def runtimes(req):
        if req.faults.get("agents_fail_runtimes"):
            return req.error(500, "runtimes_unavailable", "Agent 列表暂时不可用。")
        return {"items": _state(req)["runtimes"]}

    def login_status(req):
        body = req.json() or {}
        logins = _state(req)["logins"]
        wanted = body.get("runtimes") or list(logins)
        return {"items": [{"runtime": r, "login": {"state": logins.get(r, "unknown")}} for r in wanted]}

    def set_path(req):
        runtime = _runtime(_state(req), req.match.group(1))
        if runtime is None:
            return req.error(404, "runtime_not_found", "没有这个 Agent。")
        path = str((req.json() or {}).get("path") or "").strip()
        if not path.startswith("/") and ":" not in path[:3]:
            return req.error(422, "invalid_path", "请填写可执行文件的绝对路径。")
        detection = runtime.setdefault("detection", {})
        detection.update({"status": "found", "path": path, "method": "manual"})
        entries = detection.setdefault("executables", [])
        if not any(e.get("path") == path for e in entries):
            entries.insert(0, {"path": path, "executable": runtime["runtime"], "method": "manual"})
        return {"runtime": runtime["runtime"], "detection": detection}

    def clear_path(req):
        runtime = _runtime(_state(req), req.match.group(1))
        if runtime is None:
            return req.error(404, "runtime_not_found", "没有这个 Agent。")
        detection = runtime.setdefault("detection", {})
        detection["executables"] = [e for e in detection.get("executables", []) if e.get("method") != "manual"]
        if detection.get("method") == "manual":
            first = next(iter(detection["executables"]), None)
            if first:
                detection.update({"path": first["path"], "method": first.get("method")})
            else:
                detection.update({"status": "missing", "path": None, "method": None})
        return {"runtime": runtime["runtime"], "detection": detection}

    def check_version(req):
        runtime = _runtime(_state(req), req.match.group(1))
        if runtime is None or runtime.get("detection", {}).get("status") != "found":
            return {"status": "unavailable", "reason": "没有找到入口。", "repair": "请重新检测或手动指定路径。"}
        version = runtime["detection"].get("version")
        if not version:
            return {"status": "unverified"}
        return {"status": "verified", "version": f"{runtime['display_name']} {version}"}

    def login_terminal(req):
        runtime = req.match.group(1)
        return {"runtime": runtime, "available": False, "command": f"{runtime} login", "scope": {}}

    def open_login_terminal(req):
        return req.error(501, "terminal_unavailable", "当前环境无法打开终端。")

    # ------------------------------------------------------------ updates and the picker

    def updates(req):
        return _state(req)["updates"]

    def check_updates(req):
        state = _state(req)
        state["updates"]["checked_at"] = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        return state["updates"]

    def run_update(req):
        agent_id = (req.json() or {}).get("agent_id")
        state = _state(req)
        item = next((i for i in state["updates"]["items"] if i["agent_id"] == agent_id), None)
        if item is None:
            return req.error(404, "agent_not_found", "没有这个 Agent。")
        if req.faults.get("agents_fail_update"):
            return {"ok": False, "exit_code": 1, "error": None, "output": "npm ERR! EACCES: permission denied",
                    "installed_version": item.get("installed_version"), "latest_version": item.get("latest_version")}
        item.update({"installed_version": item["latest_version"], "update_available": False})
        return {"ok": True, "exit_code": 0, "installed_version": item["latest_version"],
                "latest_version": item["latest_version"], "output": "updated"}

    def picker_support(req):
        return {"supported": not req.faults.get("agents_no_picker")}

    def picker_start(req):
        body = req.json() or {}
        request_id = body.get("request_id") or f"executable-{uuid.uuid4()}"
        _state(req)["pickers"][request_id] = {"reads": 0}
        return {"request_id": request_id, "state": "pending"}

    def picker_read(req):
        picker = _state(req)["pickers"].get(req.match.group(1))
        if picker is None:
            return req.error(404, "picker_not_found", "选择请求不存在。")
        picker["reads"] += 1
        if picker["reads"] < 2:
            return {"state": "pending"}
        return {"state": "selected", "path": "/opt/tools/custom-agent"}

    # ------------------------------------------------------------ sign-in

    def auth(req):
        if req.match.group(1) != "antigravity":
            return req.error(404, "auth_not_found", "这个 Agent 没有登录方式设置。")
        return _state(req)["antigravity_auth"]

    def put_auth(req):
        state = _state(req)
        body = req.json() or {}
        record = state["antigravity_auth"]
        if body.get("expected_version") != record["version"]:
            return req.error(409, "version_conflict", "登录方式已被其他窗口修改，请刷新后重试。")
        record["mode"] = body.get("mode") or record["mode"]
        record["resolved"] = "google_account" if record["mode"] in ("auto", "google_account") else "local_config"
        record["version"] = f"auth-{uuid.uuid4().hex[:6]}"
        op = {"id": f"op-{uuid.uuid4().hex[:8]}", "kind": "runtime_auth", "command_id": body.get("command_id"), "state": "succeeded"}
        state["operations"][op["id"]] = op
        return {"operation": op, "auth": record}

    def oauth(req):
        flow = _state(req)["oauth"]
        if flow["phase"] == "verifying":
            flow["reads"] += 1
            if flow["reads"] >= 2:
                flow["phase"] = "succeeded"
        return {k: v for k, v in flow.items() if k != "reads"}

    def oauth_start(req):
        flow = _state(req)["oauth"]
        flow.update({"flow_id": f"flow-{uuid.uuid4().hex[:8]}", "phase": "starting", "reads": 0,
                     "authorization_url": "https://accounts.google.com/o/oauth2/v2/auth?client_id=demo"})
        return {k: v for k, v in flow.items() if k != "reads"}

    def oauth_code(req):
        if req.faults.get("agents_oauth_echo"):
            return req.error(400, "invalid_code", f"code {(req.json() or {}).get('code')} refused")
        flow = _state(req)["oauth"]
        code = str((req.json() or {}).get("code") or "").strip()
        if not code:
            return req.error(422, "invalid_code", "请粘贴回调地址或授权码。")
        flow.update({"phase": "verifying", "reads": 0})
        return {k: v for k, v in flow.items() if k != "reads"}

    def oauth_cancel(req):
        flow = _state(req)["oauth"]
        flow.update({"phase": "cancelled"})
        return {k: v for k, v in flow.items() if k != "reads"}

    def oauth_browser(req):
        return req.error(501, "browser_unavailable", "本地服务无法打开浏览器。")

    # ------------------------------------------------------------ accounts and the team

    def accounts(req):
        if req.faults.get("agents_fail_accounts"):
            return req.error(500, "accounts_unavailable", "账户状态暂时不可用。")
        return _state(req)["provider_accounts"]

    def model_source(req):
        source = _state(req)["model_sources"].get(req.match.group(1))
        return source or {"source": "native", "mode": "native"}

    def models(req):
        return {"models": state_models(req).get(req.match.group(1), [])}

    def state_models(req):
        return _state(req).get("models", {})

    def team_get(req):
        return _state(req)["team_preferences"]

    def team_put(req):
        if req.faults.get("agents_fail_team_save"):
            return req.error(500, "preferences_unavailable", "协作偏好暂时无法保存。")
        body = req.json() or {}
        if body.get("mode") not in ("selected", "all_installed"):
            return req.error(422, "invalid_mode", "成员方式无效。")
        state = _state(req)
        state["team_preferences"] = {"mode": body["mode"], "members": copy.deepcopy(body.get("members") or {})}
        return state["team_preferences"]

    # The channel settings' plugin serves the catalogue, the detections and the operation records
    # too and is loaded first: these answers carry both plugins' data.
    def catalog_over(earlier):
        def handler(req):
            if earlier is None:
                return catalog(req)
            reply = earlier(req)
            status, body = reply if isinstance(reply, tuple) else (200, reply)
            if status != 200 or not isinstance(body, dict):
                return reply
            return _merge_catalog(body, _state(req)["catalog"])
        return handler

    def detections_over(earlier):
        def handler(req):
            ours = dict(detections(req))
            if earlier is not None:
                reply = earlier(req)
                body = reply[1] if isinstance(reply, tuple) else reply
                if isinstance(body, dict) and "items" in body:
                    ours["items"] = body["items"]
            return ours
        return handler

    def operation_over(earlier):
        def handler(req):
            if req.match.group(1) in _state(req)["operations"] or earlier is None:
                return operation(req)
            return earlier(req)
        return handler

    base = "/api/v1/agent-config"
    _in_front(router, "GET", CONFIG + r"/catalog", base + "/catalog", catalog_over)
    _in_front(router, "GET", CONFIG + r"/detections", base + "/detections", detections_over)
    _in_front(router, "GET", CONFIG + r"/operations/([^/]+)", base + "/operations/x", operation_over)
    add("POST", CONFIG + r"/detections/scan", scan)
    add("GET", CONFIG + r"/updates", updates)
    add("POST", CONFIG + r"/updates/check", check_updates)
    add("POST", CONFIG + r"/updates/run", run_update)
    add("GET", CONFIG + r"/executable-picker", picker_support)
    add("POST", CONFIG + r"/executable-picker", picker_start)
    add("GET", CONFIG + r"/executable-picker/([^/]+)", picker_read)
    add("GET", CONFIG + r"/agents/antigravity/oauth", oauth)
    add("POST", CONFIG + r"/agents/antigravity/oauth/start", oauth_start)
    add("POST", CONFIG + r"/agents/antigravity/oauth/code", oauth_code)
    add("POST", CONFIG + r"/agents/antigravity/oauth/cancel", oauth_cancel)
    add("POST", CONFIG + r"/agents/antigravity/oauth/open-browser", oauth_browser)
    add("GET", CONFIG + r"/agents/([^/]+)/auth", auth)
    add("PUT", CONFIG + r"/agents/([^/]+)/auth", put_auth)
    add("GET", CONFIG + r"/agents/([^/]+)/model-source", model_source)
    add("GET", CONFIG + r"/agents/([^/]+)/models", models)
    add("GET", CONFIG + r"/provider-accounts", accounts)
    add("GET", CONFIG + r"/team-preferences", team_get)
    add("PUT", CONFIG + r"/team-preferences", team_put)
    add("GET", r"/api/v1/agent-runtimes", runtimes)
    add("POST", r"/api/v1/agent-runtimes/login-status", login_status)
    add("POST", r"/api/v1/agent-runtimes/([^/]+)/executable-path", set_path)
    add("DELETE", r"/api/v1/agent-runtimes/([^/]+)/executable-path", clear_path)
    add("POST", r"/api/v1/agent-runtimes/([^/]+)/version", check_version)
    add("GET", r"/api/v1/agent-runtimes/([^/]+)/login-terminal", login_terminal)
    add("POST", r"/api/v1/agent-runtimes/([^/]+)/login-terminal", open_login_terminal)
