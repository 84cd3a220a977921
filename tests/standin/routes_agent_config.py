"""Stand-in routes for the agent configuration: the catalogue, provider
presets, model channels (saved by command id, keys kept only as masks),
what each runtime has applied, native write previews and writes (apply,
restore, rollback, release), channel checks that finish after a few reads,
the operation records of every command, and the local Magpie gateway with
its import and the drafts found in other agents' configurations. Demo data
in fixtures/agent_config.json.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  agent_config_starting: N          the first N catalogue reads answer 503 agent_config_starting
  agent_config_unavailable: "reason"  every catalogue read answers 503 agent_config_unavailable
  agent_config_put_503: true        channel saves answer a bare 503 (no code) without saving
  agent_config_put_503_after: true  channel saves are kept, then answer a bare 503
  agent_config_put_busy: true       channel saves answer 503 busy
  agent_config_put_echo: true       channel saves are refused (400 invalid_config) with a message that
                                    repeats the key and header values sent, as a careless upstream does
  agent_config_magpie_echo: true    gateway imports are refused (400) repeating the key sent
  agent_config_drift: true          apply previews answer 409 config_drift
  agent_config_native: "pending"|"aborted"   native writes stop half-way (recorded, answered 503)
  agent_config_check_code: "code"   network checks end failed with this code
  agent_config_check_reads: N       reads of a check before it ends (default 3)
  agent_config_check_ms: N          a check also ends N ms after it began (default 800) and
                                    says so with an "operation" event on the service stream
"""

import copy
import threading
import uuid

_LOCK = threading.RLock()
BASE = r"/api/v1/agent-config"


def _state(req):
    def make():
        demo = req.fixture("agent_config")
        return {
            "catalog": demo["catalog"],
            "presets": demo["presets"],
            "channels": demo["channels"],
            "keys": {},
            "applied": demo["applied"],
            "detections": demo["detections"],
            "magpie": demo["magpie"],
            "native_drafts": demo["native_drafts"],
            "operations": {},
            "previews": {},
            "check_previews": {},
            "checks": {},
            "catalog_reads": 0,
        }

    return req.area_state("agent_config", make)


def _mask(secret):
    secret = str(secret)
    if len(secret) <= 8:
        return "••••"
    return f"{secret[:3]}…{secret[-4:]}"


def _find(state, channel_id):
    return next((c for c in state["channels"] if c["id"] == channel_id), None)


def _users(state, channel_id):
    return [r for r, a in state["applied"].items() if a.get("status") == "managed" and a.get("channel_id") == channel_id]


def _bump(record):
    record["version"] = str(int(record.get("version") or "0") + 1)


def _replay(state, command_id, kind):
    """A command seen before answers its first receipt again."""
    record = state["operations"].get(command_id)
    if record and record["kind"] == kind:
        return record["receipt"]
    return None


def _command(kind):
    """Runs handler(req, state, body, command_id) under the lock, unless the
    command was seen before: then its first receipt is answered again."""

    def wrap(handler):
        def run(req):
            state = _state(req)
            body = req.json() or {}
            command_id = body.get("command_id")
            with _LOCK:
                again = _replay(state, command_id, kind)
                if again is not None:
                    return again
                return handler(req, state, body, command_id)

        return run

    return wrap


def _applied(req, state, runtime, body):
    """What the runtime has applied, and the refusal when there is none or the
    body expects another version."""
    current = state["applied"].get(runtime)
    if current is None:
        return None, req.error(404, "not_found", "没有这个 Agent 的配置。")
    if str(body.get("expected_version")) != current["version"]:
        return current, req.error(409, "version_conflict", "配置已更新。")
    return current, None


def _fall_through(router, req, own):
    """Answers as the next plugin's route for this request would (the agent
    management plugin serves the catalogue, detections and its own operations);
    None when there is none."""
    seen = False
    for method, pattern, handler in router.routes:
        if handler is own:
            seen = True
            continue
        if not seen or method != req.method:
            continue
        match = pattern.fullmatch(req.path)
        if match:
            req.match = match
            return handler(req)
    return None


def register(router):
    def catalog(req):
        state = _state(req)
        reason = req.faults.get("agent_config_unavailable")
        if reason:
            return req.error(503, "agent_config_unavailable", "渠道配置不可用。", reason=reason)
        with _LOCK:
            state["catalog_reads"] += 1
            starting = state["catalog_reads"] <= int(req.faults.get("agent_config_starting") or 0)
        if starting:
            return req.error(503, "agent_config_starting", "渠道配置正在初始化。")
        other = _fall_through(router, req, catalog)
        return other if other is not None else state["catalog"]

    def presets(req):
        return _state(req)["presets"]

    def channels(req):
        return {"items": _state(req)["channels"]}

    def detections(req):
        other = _fall_through(router, req, detections)
        return other if other is not None else _state(req)["detections"]

    def applied(req):
        record = _state(req)["applied"].get(req.match.group(1))
        if record is None:
            return req.error(404, "not_found", "没有这个 Agent 的配置。")
        return record

    def put_channel(req):
        state = _state(req)
        channel_id = req.match.group(1)
        body = req.json() or {}
        command_id = body.get("command_id")
        if req.faults.get("agent_config_put_busy"):
            return req.error(503, "busy", "渠道配置正忙。")
        if req.faults.get("agent_config_put_503"):
            return 503, {"error": {"message": "服务暂时不可用。"}}
        if req.faults.get("agent_config_put_echo"):
            sent = [op.get("value") for op in [body.get("key") or {}, *(body.get("headers") or {}).values()]
                    if isinstance(op, dict) and op.get("op") == "set"]
            return req.error(400, "invalid_config", "上游拒绝了这些值：" + "，".join(str(v) for v in sent))
        with _LOCK:
            again = _replay(state, command_id, "channel_write")
            if again is not None:
                return again
            current = _find(state, channel_id)
            expected = str(body.get("expected_version"))
            if (current is None and expected != "0") or (current is not None and current["version"] != expected):
                return req.error(409, "version_conflict", "渠道已在别处修改。")
            base_url = str(body.get("base_url") or "")
            if base_url.startswith("http://") and not body.get("allow_loopback_http"):
                return req.error(422, "invalid_config", "明文 HTTP 端点需要确认。")
            record = copy.deepcopy(current) if current else {"id": channel_id, "version": "0", "header_masks": {}, "key_mask": None}
            for key in ("name", "preset_id", "provider_label", "protocol", "base_url", "auth", "models", "default_model"):
                record[key] = body.get(key)
            key = body.get("key") or {"op": "keep"}
            if key.get("op") == "set":
                state["keys"][channel_id] = key.get("value")
                record["key_mask"] = _mask(key.get("value"))
            elif key.get("op") == "clear":
                state["keys"].pop(channel_id, None)
                record["key_mask"] = None
            proxy = body.get("http_proxy") or {"op": "keep"}
            if proxy.get("op") == "set":
                record["http_proxy"] = proxy.get("url")
            elif proxy.get("op") == "clear":
                record["http_proxy"] = None
            masks = dict(record.get("header_masks") or {})
            for name, op in (body.get("headers") or {}).items():
                if op.get("op") == "set":
                    masks[name] = _mask(op.get("value"))
                elif op.get("op") == "clear":
                    masks.pop(name, None)
            record["header_masks"] = masks
            record.setdefault("http_proxy", None)
            _bump(record)
            if current:
                state["channels"][state["channels"].index(current)] = record
            else:
                state["channels"].append(record)
            receipt = {"command_id": command_id, "channel": record}
            state["operations"][command_id] = {"kind": "channel_write", "receipt": receipt}
        if req.faults.get("agent_config_put_503_after"):
            return 503, {"error": {"message": "服务暂时不可用。"}}
        return receipt

    @_command("channel_delete")
    def delete_channel(req, state, body, command_id):
        channel_id = req.match.group(1)
        current = _find(state, channel_id)
        if current is None:
            return req.error(404, "not_found", "渠道不存在。")
        if _users(state, channel_id):
            return req.error(409, "active_channel", "渠道仍在使用。")
        if current["version"] != str(body.get("expected_version")):
            return req.error(409, "version_conflict", "渠道已在别处修改。")
        state["channels"].remove(current)
        state["keys"].pop(channel_id, None)
        receipt = {"command_id": command_id, "channel_id": channel_id}
        state["operations"][command_id] = {"kind": "channel_delete", "receipt": receipt}
        return receipt

    def operation(req):
        record = _state(req)["operations"].get(req.match.group(1))
        if record is not None:
            return record
        other = _fall_through(router, req, operation)
        return other if other is not None else req.error(404, "not_found", "没有这个命令的记录。")

    # ---------------------------------------------------------- native writes

    def _changes(state, runtime, body):
        action = body.get("action")
        if action == "apply":
            channel = _find(state, body.get("channel_id")) or {}
            model = body.get("model") or channel.get("default_model")
            return [
                {"path": "env.ANTHROPIC_BASE_URL" if runtime == "claude" else "model_providers.tessoric.base_url",
                 "change": "change", "before": {"kind": "absent"}, "after": {"kind": "value", "value": channel.get("base_url")}},
                {"path": "env.ANTHROPIC_AUTH_TOKEN" if runtime == "claude" else "model_providers.tessoric.api_key",
                 "change": "add", "before": {"kind": "absent"}, "after": {"kind": "masked"}},
                {"path": "model", "change": "change", "before": {"kind": "value", "value": "default"},
                 "after": {"kind": "value", "value": "tessoric" if runtime == "kimi" else model}},
            ]
        return [{"path": "model", "change": "remove", "before": {"kind": "value", "value": "x"}, "after": {"kind": "absent"}}]

    def preview(req):
        state = _state(req)
        runtime = req.match.group(1)
        body = req.json() or {}
        with _LOCK:
            current, refused = _applied(req, state, runtime, body)
            if refused:
                return refused
            if body.get("action") == "apply":
                if req.faults.get("agent_config_drift"):
                    return req.error(409, "config_drift", "本机配置已在外部修改。")
                channel = _find(state, body.get("channel_id"))
                if channel is None or channel["version"] != str(body.get("channel_version")):
                    return req.error(409, "version_conflict", "渠道已更新。")
            preview_id = f"preview-{uuid.uuid4()}"
            state["previews"][preview_id] = {"runtime": runtime, **body}
        return {
            "expected_version": current["version"],
            "preview_id": preview_id,
            "target_path": current["target_path"],
            "additional_paths": [],
            "changes": _changes(state, runtime, body),
            "warnings": [],
        }

    def _native(action):
        @_command("native_write")
        def handler(req, state, body, command_id):
            runtime = req.match.group(1)
            current, refused = _applied(req, state, runtime, body)
            if refused:
                return refused
            planned = None
            if action != "release":
                planned = state["previews"].pop(body.get("preview_id"), None)
                if planned is None or planned["runtime"] != runtime:
                    return req.error(409, "preview_stale", "预览已失效。")
            stop = req.faults.get("agent_config_native")
            if stop in ("pending", "aborted"):
                kind = "native_pending" if stop == "pending" else "native_aborted"
                if stop == "pending":
                    current["pending"] = True
                state["operations"][command_id] = {"kind": kind, "receipt": {"command_id": command_id, "runtime": runtime}}
                return 503, {"error": {"message": "写入没有完成。"}}
            fields = 0
            if action == "apply":
                current["status"] = "managed"
                current["channel_id"] = planned.get("channel_id")
                fields = 3
            elif action == "restore":
                current["status"] = "restored"
                current["channel_id"] = None
                fields = 1
            elif action == "rollback":
                current.pop("pending", None)
                fields = 1
            else:
                current["status"] = "released"
                current["released_channel_id"] = current.get("channel_id")
                current["channel_id"] = None
            _bump(current)
            receipt = {
                "command_id": command_id,
                "runtime": runtime,
                "change": {"changed_fields": fields} if fields else None,
                "backup_id": f"backup-{uuid.uuid4().hex[:8]}" if action == "apply" else None,
                "restart": {
                    "affected": [{"project_id": "p1", "project_name": "演示项目", "conversation_id": "c1",
                                  "conversation_name": "默认对话", "instance_id": "i1", "instance_label": "主控",
                                  "effect": "restart_required"}],
                    "unaffected": [],
                    "unavailable_projects": [],
                    "terminal_hint": "已在终端中运行的 Agent 需自行重启。",
                } if action != "release" else None,
            }
            state["operations"][command_id] = {"kind": "native_write", "receipt": receipt}
            return receipt

        return handler

    # ---------------------------------------------------------- checks

    def check_preview(req):
        state = _state(req)
        body = req.json() or {}
        channel = _find(state, body.get("channel_id"))
        if channel is None:
            return req.error(404, "not_found", "渠道不存在。")
        origin = channel["base_url"].split("/", 3)
        target_origin = "/".join(origin[:3])
        target_path = "/" + (origin[3] if len(origin) > 3 else "")
        if body.get("kind") == "models":
            target_path = target_path.rstrip("/") + "/models"
        proxy = channel.get("http_proxy")
        preview_id = f"check-preview-{uuid.uuid4()}"
        with _LOCK:
            state["check_previews"][preview_id] = body
        return {
            "request": body,
            "preview_id": preview_id,
            "valid_for_seconds": 120,
            "possible_charge": body.get("kind") == "minimal_request",
            "target_origin": target_origin,
            "target_path": target_path,
            "connection_route": {"kind": "http_proxy", "origin": proxy} if proxy else {"kind": "direct"},
        }

    def run_check(req):
        state = _state(req)
        body = req.json() or {}
        request = body.get("request") or {}
        channel = _find(state, request.get("channel_id"))
        if channel is None:
            return req.error(404, "not_found", "渠道不存在。")
        if channel["version"] != str(body.get("expected_version")):
            return req.error(409, "version_conflict", "渠道已更新。")
        network = request.get("kind") != "local_conditions"
        with _LOCK:
            if network:
                if not body.get("confirm_network"):
                    return req.error(409, "network_not_confirmed", "联网检查需要确认。")
                if state["check_previews"].pop(body.get("preview_id"), None) is None:
                    return req.error(409, "preview_expired", "预览已失效。")
            check_id = f"check-{uuid.uuid4()}"
            record = {
                "check_id": check_id,
                "request": request,
                "state": "sending",
                "code": None,
                "elapsed_ms": None,
                "base_host": channel["base_url"].split("/")[2],
                "model": request.get("model"),
                "connection_route": {"kind": "http_proxy", "origin": channel["http_proxy"]} if network and channel.get("http_proxy") else {"kind": "direct"},
                "local_conditions": [],
                "models": None,
                "reads": 0,
            }
            state["checks"][check_id] = record
            state["operations"][body.get("command_id")] = {"kind": "check", "receipt": {"command_id": body.get("command_id"), "check_id": check_id}}
            reply = {k: v for k, v in record.items() if k != "reads"}
        _finish_later(req, record)
        return reply

    def _finish(record, faults):
        if record["state"] != "sending":
            return
        kind = record["request"].get("kind")
        code = faults.get("agent_config_check_code")
        record["elapsed_ms"] = 842
        if kind == "local_conditions":
            record["state"] = "failed"
            record["code"] = "conditions_unknown"
            record["local_conditions"] = [
                {"code": "channel_fields", "status": "passed"},
                {"code": "native_protocol", "status": "passed"},
                {"code": "native_configuration_and_drift", "status": "passed"},
                {"code": "authentication_validity", "status": "unknown"},
            ]
        elif code:
            record["state"] = "failed"
            record["code"] = code
        else:
            record["state"] = "succeeded"
            if kind == "models":
                record["models"] = [{"id": f"model-{i:02d}", "reasoning": i % 3 == 0} for i in range(1, 16)]

    def _finish_later(req, record):
        def later():
            with _LOCK:
                if record["state"] != "sending":
                    return
                _finish(record, req.faults)
            live = req.state.get("live")
            if live and "cond" in live:
                with live["cond"]:
                    event_id = live["next_id"]
                    live["next_id"] += 1
                    live["events"].append((event_id, "operation", {"id": record["check_id"]}))
                    live["cond"].notify_all()

        timer = threading.Timer(int(req.faults.get("agent_config_check_ms") or 800) / 1000.0, later)
        timer.daemon = True
        timer.start()

    def read_check(req):
        state = _state(req)
        with _LOCK:
            record = state["checks"].get(req.match.group(1))
            if record is None:
                return req.error(404, "not_found", "没有这次检查。")
            record["reads"] += 1
            if record["reads"] >= int(req.faults.get("agent_config_check_reads") or 3):
                _finish(record, req.faults)
            return {k: v for k, v in record.items() if k != "reads"}

    # ---------------------------------------------------------- local sources

    def magpie_detect(req):
        state = _state(req)
        detection = dict(state["magpie"])
        detection["existing_channel_ids"] = [c["id"] for c in state["channels"] if c.get("preset_id") == "magpie-local"]
        detection["existing_protocols"] = [c["protocol"] for c in state["channels"] if c.get("preset_id") == "magpie-local"]
        return detection

    def magpie_import(req):
        state = _state(req)
        body = req.json() or {}
        command_id = body.get("command_id")
        protocol = body.get("protocol") or "anthropic-messages"
        if req.faults.get("agent_config_magpie_echo"):
            return req.error(400, "invalid_key", f"gateway refused {body.get('api_key')}")
        with _LOCK:
            again = state["operations"].get(command_id)
            if again:
                return again["receipt"]
            existing = next((c for c in state["channels"] if c.get("preset_id") == "magpie-local" and c["protocol"] == protocol), None)
            base = body.get("base_url") or state["magpie"]["gateway_url"]
            models = [{"id": m["id"], "label": None, "origin": "channel", "observed_at": None} for m in state["magpie"]["models"]]
            if existing:
                existing["models"] = models
                _bump(existing)
                channel, created = existing, False
            else:
                channel = {
                    "id": f"channel-{uuid.uuid4()}", "version": "1",
                    "name": "本机 Magpie" + ("" if protocol == "anthropic-messages" else "（OpenAI）"),
                    "provider_label": "Magpie", "preset_id": "magpie-local", "protocol": protocol,
                    "base_url": base if protocol == "anthropic-messages" else base.rstrip("/") + "/v1",
                    "auth": "x-api-key" if protocol == "anthropic-messages" else "bearer",
                    "key_mask": "kk…xeg", "header_masks": {}, "http_proxy": None,
                    "models": models, "default_model": models[0]["id"] if models else None,
                }
                state["channels"].append(channel)
                created = True
            receipt = {"channel": channel, "created": created}
            state["operations"][command_id] = {"kind": "channel_write", "receipt": {"command_id": command_id, **receipt}}
        return receipt

    def native_drafts(req):
        return _state(req)["native_drafts"]

    runtime = r"/agents/([A-Za-z0-9_-]+)"
    router.add("GET", BASE + r"/catalog", catalog)
    router.add("GET", BASE + r"/presets", presets)
    router.add("GET", BASE + r"/channels", channels)
    router.add("GET", BASE + r"/detections", detections)
    router.add("PUT", BASE + r"/channels/([A-Za-z0-9_.-]+)", put_channel)
    router.add("POST", BASE + r"/channels/([A-Za-z0-9_.-]+)/delete", delete_channel)
    router.add("GET", BASE + r"/operations/([A-Za-z0-9_.-]+)", operation)
    router.add("GET", BASE + runtime + r"/applied", applied)
    router.add("POST", BASE + runtime + r"/preview", preview)
    for action in ("apply", "restore", "rollback", "release"):
        router.add("POST", BASE + runtime + "/" + action, _native(action))
    router.add("POST", BASE + r"/checks/preview", check_preview)
    router.add("POST", BASE + r"/checks", run_check)
    router.add("GET", BASE + r"/checks/([A-Za-z0-9_.-]+)", read_check)
    router.add("GET", BASE + r"/magpie/detect", magpie_detect)
    router.add("POST", BASE + r"/magpie/import", magpie_import)
    router.add("GET", BASE + r"/native-drafts", native_drafts)
