"""Stand-in routes for the resource library: saved resources with versions and
command lookups, routing (single, batch, native MCP mode and skill selection),
built-in skills, resources found on this machine, observations, MCP checks,
skill review and imports, OAuth sign-in, and the curated catalogues, over the
demo data in fixtures/resources.json.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  resources_fail_list: true        the saved list answers 500
  resources_no_auto_routing: true  writing skills_auto_routing answers 404 (older service)
  resources_curated_missing: true  the curated catalogue answers 404
  resources_check_fails: true      an MCP check reports a failure
  resources_drop_save: true        a resource save is carried out, then its
                                   connection is dropped, and so is every
                                   resend of it while the switch is on
"""

import copy
import uuid

BASE = r"/api/v1/agent-config/resources"
MASK = "••••••••"


def _state(req):
    def make():
        demo = req.fixture("resources")
        return {
            "items": demo["items"],
            "routing": demo["routing"],
            "builtin": demo["builtin"],
            "local": demo["local"],
            "observed": demo["observed"],
            "curated": demo["curated"],
            "operations": {},
            "previews": {},
            "oauth": {},
            "project_curated": [
                {"id": "proj-skill-1", "name": "本项目数据清洗约定", "revision": 3, "revision_count": 3, "archived": False},
            ],
        }

    return req.area_state("resources", make)


def _find(state, resource_id):
    return next((r for r in state["items"] if r["resource_id"] == resource_id), None)


def _masked(definition):
    out = copy.deepcopy(definition)
    if out.get("kind") == "mcp":
        if out.get("args"):
            out["args"] = [MASK for _ in out["args"]]
        for key in ("env", "headers"):
            if isinstance(out.get(key), dict):
                out[key] = {name: MASK for name in out[key]}
    return out


def _public(resource):
    out = dict(resource)
    out["definition"] = _masked(resource["definition"])
    return out


def _apply_ops(old, new):
    """Turns the editor's keep/set operations into stored values."""
    stored = {k: v for k, v in new.items() if k not in ("args", "env", "headers")}
    if "args" in new:
        op = new["args"]
        stored["args"] = list(old.get("args", [])) if op.get("op") == "keep" else list(op.get("value") or [])
    for key in ("env", "headers"):
        if key in new:
            values = {}
            for name, op in (new[key] or {}).items():
                if op.get("op") == "keep":
                    if name in (old.get(key) or {}):
                        values[name] = old[key][name]
                else:
                    values[name] = op.get("value", "")
            stored[key] = values
    return stored


def register(router):
    def listing(req):
        if req.faults.get("resources_fail_list"):
            return req.error(500, "resources_unavailable", "资源库暂时无法读取。")
        return {"items": [_public(r) for r in _state(req)["items"]]}

    def put(req):
        state = _state(req)
        body = req.json() or {}
        command_id = body.get("command_id")
        if command_id in state["operations"]:
            return req.drop_connection() if req.faults.get("resources_drop_save") else state["operations"][command_id]
        resource_id = req.match.group(1)
        existing = _find(state, resource_id)
        expected = str(body.get("expected_version", "0"))
        current = existing["version"] if existing else "0"
        if expected != current:
            return req.error(409, "version_conflict", "资源已被其他窗口修改。")
        definition = body.get("definition") or {}
        if definition.get("kind") == "mcp":
            definition = _apply_ops(existing["definition"] if existing else {}, definition)
        version = str(int(current) + 1)
        record = {"resource_id": resource_id, "version": version, "definition": definition}
        if existing:
            existing.update(record)
        else:
            state["items"].append(record)
        reply = {"command_id": command_id, "resource": _public(record)}
        state["operations"][command_id] = reply
        if req.faults.get("resources_drop_save"):
            return req.drop_connection()
        return reply

    def delete(req):
        state = _state(req)
        body = req.json() or {}
        command_id = body.get("command_id")
        if command_id in state["operations"]:
            return state["operations"][command_id]
        existing = _find(state, req.match.group(1))
        if existing is None:
            return req.error(404, "resource_not_found", "资源不存在。")
        if str(body.get("expected_version")) != existing["version"]:
            return req.error(409, "version_conflict", "资源已被其他窗口修改。")
        state["items"].remove(existing)
        reply = {"command_id": command_id, "deleted_id": existing["resource_id"], "resource": None}
        state["operations"][command_id] = reply
        return reply

    def operation(req):
        reply = _state(req)["operations"].get(req.match.group(1))
        return reply if reply else req.error(404, "operation_not_found", "没有这条命令的记录。")

    def routing(req):
        return _state(req)["routing"]

    def put_routing(req):
        state = _state(req)
        body = req.json() or {}
        if "skills_auto_routing" in body:
            if req.faults.get("resources_no_auto_routing"):
                return req.error(404, "not_found", "接口不存在。")
            state["routing"]["skills_auto_routing"] = bool(body["skills_auto_routing"])
        if "native_mcp_on_demand" in body:
            state["routing"]["native_mcp_on_demand"] = bool(body["native_mcp_on_demand"])
        return state["routing"]

    def route_one(req):
        state = _state(req)
        resource_id = req.match.group(1)
        body = req.json() or {}
        enabled = bool(body.get("enabled"))
        routing = state["routing"]
        if body.get("kind") == "mcp":
            allowed = [i for i in routing["mcp_allowed"] if i != resource_id]
            routing["mcp_allowed"] = allowed + ([resource_id] if enabled else [])
        else:
            off = [i for i in routing["skills_off"] if i != resource_id]
            routing["skills_off"] = off + ([] if enabled else [resource_id])
        return {"resource_id": resource_id, "kind": body.get("kind"), "enabled": enabled}

    def route_batch(req):
        state = _state(req)
        body = req.json() or {}
        routing = state["routing"]
        if body.get("action") == "reset_defaults":
            routing["skills_off"] = []
        elif body.get("action") == "disable":
            ids = body.get("ids") or []
            routing["skills_off"] = sorted(set(routing["skills_off"]) | set(ids))
        return routing

    def builtin(req):
        return _state(req)["builtin"]

    def builtin_text(req):
        skill = next((s for s in _state(req)["builtin"]["skills"] if s["id"] == req.match.group(1)), None)
        if skill is None:
            return req.error(404, "not_found", "没有这个内置 Skill。")
        return {"text": f"# {skill['name']}\n\n{skill['description']}\n\n- 输入：任务说明\n- 输出：结构化结果"}

    def saved_file(req):
        resource = _find(_state(req), req.match.group(1))
        files = (resource or {}).get("definition", {}).get("bundle", {}).get("files", [])
        name = (req.query.get("file") or ["SKILL.md"])[0]
        found = next((f for f in files if f["path"] == name), None)
        return {"text": found["text"]} if found else req.error(404, "not_found", "文件不存在。")

    def check(req):
        resource = _find(_state(req), req.match.group(1))
        if resource is None:
            return req.error(404, "resource_not_found", "资源不存在。")
        if req.faults.get("resources_check_fails"):
            return {"ok": False, "state": "failed"}
        return {"ok": True, "tools": [{"name": n} for n in ["search", "read", "list", "stat", "grep", "tree", "diff", "hash", "watch"]]}

    def local(req):
        return _state(req)["local"]

    def local_preview(req):
        body = req.json() or {}
        preview_id = f"preview-{uuid.uuid4().hex[:8]}"
        _state(req)["previews"][preview_id] = body
        return {"preview_id": preview_id, "name": body.get("name")}

    def local_import(req):
        state = _state(req)
        body = req.json() or {}
        preview = state["previews"].pop(body.get("preview_id"), None)
        if preview is None:
            return req.error(409, "preview_expired", "预览已过期，请重新预览。")
        record = {"resource_id": body["resource_id"], "version": "1",
                  "definition": {"kind": "mcp", "name": preview.get("name"), "description": "从本机配置导入", "transport": "stdio",
                                 "command": "uvx", "args": ["mcp-server-git"], "env": {}}}
        state["items"].append(record)
        for item in state["local"]["items"]:
            if item["local_id"] == preview.get("local_id"):
                item["state"] = "configured"
        return {"command_id": body.get("command_id"), "resource": _public(record)}

    def observed(req):
        return _state(req)["observed"]

    def review(req):
        files = ((req.json() or {}).get("bundle") or {}).get("files") or []
        findings = []
        for f in files:
            if "curl " in f.get("text", "") or "rm -rf" in f.get("text", ""):
                findings.append({"severity": "medium", "message": f"{f['path']} 含有命令行调用，请核对。"})
        return {"findings": findings, "files": len(files)}

    def remote_preview(req):
        body = req.json() or {}
        risky = "risky" in str(body.get("repository", ""))
        preview_id = f"remote-{uuid.uuid4().hex[:8]}"
        _state(req)["previews"][preview_id] = body
        return {
            "preview_id": preview_id,
            "commit": "3f9a1c2d7e4b5a6c8d9e0f1a2b3c4d5e6f7a8b9c",
            "directory": body.get("directory") or "",
            "truncated": False,
            "name": body.get("name") or "remote-skill",
            "risk_hits": [{"severity": "high", "message": "SKILL.md 要求执行下载的脚本"}] if risky else [],
            "skill_text": "# 远程 Skill\n\n按步骤整理数据。",
        }

    def remote_import(req):
        state = _state(req)
        body = req.json() or {}
        preview = state["previews"].pop(body.get("preview_id"), None)
        if preview is None:
            return req.error(409, "preview_expired", "预览已过期，请重新预览。")
        record = {"resource_id": body.get("resource_id") or f"skill-{uuid.uuid4()}", "version": "1",
                  "definition": {"kind": "skill", "name": body.get("name") or "remote-skill", "description": "从公开仓库导入",
                                 "bundle": {"files": [{"path": "SKILL.md", "text": "# 远程 Skill"}]}},
                  "skill_import": {"held": "risky" in str(preview.get("repository", "")), "repository": preview.get("repository")}}
        state["items"].append(record)
        return {"command_id": body.get("command_id"), "resource": _public(record)}

    def enable_skill(req):
        resource = _find(_state(req), req.match.group(1))
        if resource is None:
            return req.error(404, "resource_not_found", "资源不存在。")
        body = req.json() or {}
        if str(body.get("expected_version")) != resource["version"]:
            return req.error(409, "version_conflict", "资源已被其他窗口修改。")
        resource["version"] = str(int(resource["version"]) + 1)
        resource.setdefault("skill_import", {})["held"] = False
        return {"resource": _public(resource)}

    def oauth_record(req):
        state = _state(req)
        resource_id = req.match.group(1)
        return state["oauth"].setdefault(resource_id, {"resource_id": resource_id, "state": "not_authorized", "generation": 0,
                                                       "issuer": None, "scopes": []})

    def oauth_status(req):
        return oauth_record(req)

    def oauth_preview(req):
        return {"preview_id": f"oauth-{uuid.uuid4().hex[:8]}", "resource_id": req.match.group(1),
                "issuer": "https://auth.papers.example", "scopes_supported": ["papers.read", "papers.write"],
                "authorization_endpoint": "https://auth.papers.example/authorize",
                "token_endpoint": "https://auth.papers.example/token", "client_id_required": False}

    def oauth_start(req):
        record = oauth_record(req)
        body = req.json() or {}
        record.update({"state": "authorized", "command_id": body.get("command_id"), "generation": record["generation"] + 1,
                       "issuer": "https://auth.papers.example", "scopes": body.get("scopes") or []})
        return {"resource_id": record["resource_id"], "command_id": body.get("command_id"), "state": "waiting"}

    def oauth_logout(req):
        record = oauth_record(req)
        record.update({"state": "not_authorized", "scopes": []})
        return record

    def curated(req):
        if req.faults.get("resources_curated_missing"):
            return req.error(404, "not_found", "接口不存在。")
        category = (req.query.get("category") or [""])[0]
        q = (req.query.get("q") or [""])[0].lower()
        items = [i for i in _state(req)["curated"]["items"]
                 if (not category or i["category"] == category) and (not q or q in i["name"].lower())]
        return {"items": items}

    def project_curated(req):
        include = (req.query.get("include_archived") or [""])[0] == "true"
        return {"items": [s for s in _state(req)["project_curated"] if include or not s["archived"]]}

    def project_archive(req):
        skill = next((s for s in _state(req)["project_curated"] if s["id"] == req.match.group(2)), None)
        if skill is None:
            return req.error(404, "not_found", "没有这个 Skill。")
        if not str((req.json() or {}).get("reason", "")).strip():
            return req.error(422, "reason_required", "请填写归档理由。")
        skill["archived"] = True
        return skill

    def project_restore(req):
        skill = next((s for s in _state(req)["project_curated"] if s["id"] == req.match.group(2)), None)
        if skill is None:
            return req.error(404, "not_found", "没有这个 Skill。")
        skill["archived"] = False
        return skill

    def project_revision(req):
        return {"revision": req.match.group(3), "text": "# 数据清洗约定\n\n缺失值统一记为 NA。",
                "sha256": "9f2c1e7b4a0d3c5e8f6a1b2c3d4e5f60718293a4b5c6d7e8f9a0b1c2d3e4f5a6"}

    router.add("GET", BASE, listing)
    router.add("GET", BASE + r"/routing", routing)
    router.add("PUT", BASE + r"/routing", put_routing)
    router.add("PUT", BASE + r"/routing/batch", route_batch)
    router.add("PUT", BASE + r"/routing/([^/]+)", route_one)
    router.add("GET", BASE + r"/builtin", builtin)
    router.add("GET", BASE + r"/builtin/skills/([^/]+)", builtin_text)
    router.add("GET", BASE + r"/local", local)
    router.add("POST", BASE + r"/local/preview", local_preview)
    router.add("POST", BASE + r"/local/import", local_import)
    router.add("GET", BASE + r"/on-demand", observed)
    router.add("GET", BASE + r"/operations/([^/]+)", operation)
    router.add("POST", BASE + r"/skills/review", review)
    router.add("POST", BASE + r"/remote-skills/preview", remote_preview)
    router.add("POST", BASE + r"/remote-skills/import", remote_import)
    router.add("PUT", BASE + r"/([^/]+)", put)
    router.add("POST", BASE + r"/([^/]+)/delete", delete)
    router.add("POST", BASE + r"/([^/]+)/check", check)
    router.add("GET", BASE + r"/([^/]+)/skill/file", saved_file)
    router.add("POST", BASE + r"/([^/]+)/skill/enable", enable_skill)
    router.add("GET", BASE + r"/([^/]+)/oauth", oauth_status)
    router.add("POST", BASE + r"/([^/]+)/oauth/preview", oauth_preview)
    router.add("POST", BASE + r"/([^/]+)/oauth/start", oauth_start)
    router.add("POST", BASE + r"/([^/]+)/oauth/logout", oauth_logout)
    router.add("GET", r"/api/v1/research/curated-skills", curated)
    router.add("GET", r"/api/v1/projects/([^/]+)/skills/curated", project_curated)
    router.add("POST", r"/api/v1/projects/([^/]+)/skills/curated/([^/]+)/archive", project_archive)
    router.add("POST", r"/api/v1/projects/([^/]+)/skills/curated/([^/]+)/restore", project_restore)
    router.add("GET", r"/api/v1/projects/([^/]+)/skills/curated/([^/]+)/revisions/([^/]+)", project_revision)
