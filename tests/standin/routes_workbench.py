"""Stand-in routes for the workbench frame: a small demo data set.

Two projects with a few conversations (one archived), a Git status, project
search, diagnostics, conversation commands (create, open, rename, flags, fork,
delete, scratch) and the automation and agent-update
lists the badges read. Demo data: fixtures/workbench.json (times are given in
minutes before the stand-in started).

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  workbench_empty: true         the project list is empty
  workbench_401: true           every workbench route answers 401
  workbench_missing: "<id>"     opening that project answers 404
  workbench_drop: true          the project list loses its connection
"""

import copy
import threading
import time

_lock = threading.Lock()


def _stamp(minutes_ago):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - minutes_ago * 60))


def _conversation(cid, name, **extra):
    record = {
        "conversation_id": cid,
        "name": name,
        "pinned": False,
        "archived": False,
        "status": "idle",
        "coordinator_runtime": "claude",
        "coordinator_label": "Claude Code",
        "pending_count": 0,
        "updated_at": _stamp(0),
    }
    record.update(extra)
    return record


def _state(req):
    def make():
        demo = req.fixture("workbench")
        for project in demo["projects"]:
            project["updated_at"] = _stamp(project.pop("updated_minutes_ago", 0))
            for conversation in project["conversations"]:
                conversation["updated_at"] = _stamp(conversation.pop("updated_minutes_ago", 0))
        return {"version": 7, "next": 1, **demo}

    return req.area_state("workbench", make)


def _find(state, project_id):
    return next((p for p in state["projects"] if p["project_id"] == project_id), None)


def _record(state, project, conversation=None):
    record = {
        "project_id": project["project_id"],
        "name": project["name"],
        "workspace": project["workspace"],
        "version": str(state["version"]),
        "status": project["status"],
        "is_scratch": project["is_scratch"],
        "default_conversation_id": project["default_conversation_id"],
        "conversation_id": None,
        "conversation_name": None,
        "coordinator_runtime": None,
        "coordinator_label": None,
        "coordinator_process": {"state": "running" if project["status"] == "running" else "idle"},
        "available_actions": ["send", "stop"],
        "pending_approvals": [],
        "pending_questions": [],
        "handoff_pending": False,
    }
    if conversation is None and project["conversations"]:
        conversation = next((c for c in project["conversations"] if c["conversation_id"] == project["default_conversation_id"]), None)
        conversation = conversation or project["conversations"][0]
    if conversation is not None:
        record.update(
            {
                "conversation_id": conversation["conversation_id"],
                "conversation_name": conversation["name"],
                "coordinator_runtime": conversation["coordinator_runtime"],
                "coordinator_label": conversation["coordinator_label"],
            }
        )
    return record


def _guard(handler):
    """Applies the 401 switch before the handler."""

    def run(req):
        if req.faults.get("workbench_401"):
            return req.error(401, "unauthorized", "缺少或无效的访问凭据。")
        return handler(req, _state(req))

    return run


def projects(req, state):
    if req.faults.get("workbench_drop"):
        return req.drop_connection()
    if req.faults.get("workbench_empty"):
        return 200, {"projects": []}
    with _lock:
        items = copy.deepcopy(state["projects"])
    if "conversations" not in ",".join(req.query.get("include", [])):
        for item in items:
            item.pop("conversations", None)
    return 200, {"projects": items}


def open_project(req, state):
    project_id = req.match.group(1)
    if req.faults.get("workbench_missing") == project_id:
        return req.error(404, "project_not_found", "项目不存在或已被移除。")
    with _lock:
        project = _find(state, project_id)
        if project is None:
            return req.error(404, "project_not_found", "项目不存在或已被移除。")
        project["open"] = True
        return 200, _record(state, project)


def open_conversation(req, state):
    project_id, conversation_id = req.match.group(1), req.match.group(2)
    if req.faults.get("workbench_missing") == project_id:
        return req.error(404, "project_not_found", "项目不存在或已被移除。")
    with _lock:
        project = _find(state, project_id)
        if project is None:
            return req.error(404, "project_not_found", "项目不存在或已被移除。")
        conversation = next((c for c in project["conversations"] if c["conversation_id"] == conversation_id), None)
        if conversation is None:
            return req.error(404, "conversation_not_found", "对话不存在或已被删除。")
        project["open"] = True
        return 200, _record(state, project, conversation)


def _new_conversation(state, project, name):
    cid = f"{project['project_id']}-new-{state['next']}"
    state["next"] += 1
    state["version"] += 1
    conversation = _conversation(cid, name or "新对话")
    project["conversations"].insert(0, conversation)
    return conversation


def create_conversation(req, state):
    body = req.json() or {}
    with _lock:
        project = _find(state, req.match.group(1))
        if project is None:
            return req.error(404, "project_not_found", "项目不存在或已被移除。")
        conversation = _new_conversation(state, project, body.get("name"))
        return 200, _record(state, project, conversation)


def list_conversations(req, state):
    with _lock:
        project = _find(state, req.match.group(1))
        if project is None:
            return req.error(404, "project_not_found", "项目不存在或已被移除。")
        return 200, {"items": copy.deepcopy(project["conversations"])}


def scratch(req, state):
    body = req.json() or {}
    with _lock:
        project = next((p for p in state["projects"] if p["is_scratch"]), None)
        if project is None:
            project = {
                "project_id": "demo-scratch",
                "name": "独立对话",
                "workspace": "/home/researcher/.tessoric/scratch",
                "status": "idle",
                "open": True,
                "is_scratch": True,
                "default_conversation_id": None,
                "conversations": [],
            }
            state["projects"].append(project)
        conversation = _new_conversation(state, project, body.get("name"))
        project["default_conversation_id"] = conversation["conversation_id"]
        return 200, _record(state, project, conversation)


def _conversation_of(state, req):
    project = _find(state, req.match.group(1))
    if project is None:
        return None, None
    conversation = next((c for c in project["conversations"] if c["conversation_id"] == req.match.group(2)), None)
    return project, conversation


def rename(req, state):
    body = req.json() or {}
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return req.error(404, "conversation_not_found", "对话不存在或已被删除。")
        conversation["name"] = str(body.get("name", ""))[:120]
        state["version"] += 1
        return 200, {"name": conversation["name"]}


def flags(req, state):
    body = req.json() or {}
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return req.error(404, "conversation_not_found", "对话不存在或已被删除。")
        for key in ("pinned", "archived"):
            if isinstance(body.get(key), bool):
                conversation[key] = body[key]
        state["version"] += 1
        return 200, {"pinned": conversation["pinned"], "archived": conversation["archived"]}


def fork(req, state):
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return req.error(404, "conversation_not_found", "对话不存在或已被删除。")
        forked = _new_conversation(state, project, f"{conversation['name']}（分支）")
        return 200, {"project_id": project["project_id"], "conversation_id": forked["conversation_id"], "name": forked["name"]}


def delete(req, state):
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return req.error(404, "conversation_not_found", "对话不存在或已被删除。")
        project["conversations"].remove(conversation)
        state["version"] += 1
        return 200, {"deleted": True}


def messages(req, state):
    return 200, {"items": [], "next_after": None}




def git_status(req, state):
    if _find(state, req.match.group(1)) is None:
        return req.error(404, "project_not_found", "项目不存在或已被移除。")
    return 200, state["git_status"]




def search(req, state):
    text = (req.query.get("query", [""])[0] or "").lower()
    project = _find(state, req.match.group(1))
    items = []
    if project is not None:
        for c in project["conversations"]:
            if text and text in c["name"].lower():
                items.append({"kind": "conversation", "conversation_id": c["conversation_id"], "title": c["name"]})
        for path in state["files"]:
            if text and text in path.lower():
                items.append({"kind": "file", "path": path, "title": path})
    return 200, {"items": items}


def diagnostics(req, state):
    project = _find(state, req.match.group(1))
    if project is None:
        return req.error(404, "project_not_found", "项目不存在或已被移除。")
    return 200, {"project_id": project["project_id"], "redacted": True, "conversations": len(project["conversations"])}


def automations(req, state):
    return 200, {"items": [], "runs": []}


def updates(req, state):
    return 200, {"items": [], "checked_at": "2026-01-01T00:00:00Z"}



def register(router):
    p = r"/api/v1/projects/([A-Za-z0-9_-]+)"
    c = p + r"/conversations/([A-Za-z0-9_-]+)"
    routes = [
        ("GET", r"/api/v1/projects", projects),
        ("POST", r"/api/v1/projects/scratch", scratch),
        ("POST", p + r"/open", open_project),
        ("GET", p + r"/conversations", list_conversations),
        ("POST", p + r"/conversations", create_conversation),
        ("POST", c + r"/open", open_conversation),
        ("POST", c + r"/rename", rename),
        ("PUT", c + r"/flags", flags),
        ("POST", c + r"/fork", fork),
        ("DELETE", c, delete),
        ("GET", c + r"/messages", messages),
        ("GET", p + r"/git-status", git_status),
        ("GET", p + r"/search", search),
        ("GET", p + r"/diagnostics", diagnostics),
        ("GET", r"/api/v1/automations", automations),
        ("GET", r"/api/v1/updates", updates),
    ]
    for method, path, handler in routes:
        router.add(method, path, _guard(handler))
