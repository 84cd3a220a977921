"""Stand-in routes for the workbench frame: a small demo data set.

Two projects with a few conversations (one archived), a Git status, project
search (conversations, their messages, tasks, published materials and
files), diagnostics, conversation commands (create, open, rename, flags,
fork, delete, scratch) and the automation and agent-update lists the badges
read. Demo data: fixtures/workbench.json (times are given in
minutes before the stand-in started).

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  workbench_empty: true         the project list is empty
  workbench_401: true           every workbench route answers 401
  workbench_missing: "<id>"     opening that project answers 404
  workbench_drop: true          the project list loses its connection
  workbench_hold_open: "<id>"   opening that project (or one of its conversations)
                                waits while the switch names it (at most 30 s)
  workbench_drop_open: "<id>"   opening that project (or one of its conversations)
                                loses its connection
"""

import copy
import importlib.util
import pathlib
import re
import threading
import time


def _plugin(name):
    """Another route plugin of this folder, for the search to read its demo data."""
    spec = importlib.util.spec_from_file_location(f"standin_search_{name}", pathlib.Path(__file__).with_name(f"routes_{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_conversations = _plugin("conversation")
_tasks = _plugin("tasks")
_materials = _plugin("materials")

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


def _opened(req, record):
    """An open's reply: a demo conversation's own record (so its version is the
    one its reads answer), else the project list's view of it."""
    conversation = _conversations._all(req)["items"].get((record["project_id"], record["conversation_id"]))
    if conversation is None:
        return record
    return {**record, **_conversations._record(conversation)}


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


def _open_faults(req, project_id):
    """The hold and drop switches of an open; a reply to send instead, or None."""
    waited = 0
    while req.faults.get("workbench_hold_open") == project_id and waited < 30000:
        if not req.delay(20):
            break
        waited += 20
    if req.faults.get("workbench_drop_open") == project_id:
        return req.drop_connection()
    return None


def open_project(req, state):
    project_id = req.match.group(1)
    faulted = _open_faults(req, project_id)
    if faulted is not None:
        return faulted
    if req.faults.get("workbench_missing") == project_id:
        return req.error(404, "project_not_found", "项目不存在或已被移除。")
    with _lock:
        project = _find(state, project_id)
        if project is None:
            return req.error(404, "project_not_found", "项目不存在或已被移除。")
        project["open"] = True
        return 200, _opened(req, _record(state, project))


def open_conversation(req, state):
    project_id, conversation_id = req.match.group(1), req.match.group(2)
    faulted = _open_faults(req, project_id)
    if faulted is not None:
        return faulted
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
        return 200, _opened(req, _record(state, project, conversation))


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




def _excerpt(text, found, width=48):
    """The line of `text` around position `found`, without Markdown marks, cut to about `width` characters."""
    start = text.rfind("\n", 0, found) + 1
    end = text.find("\n", found)
    raw = text[start:end if end >= 0 else len(text)]
    line = re.sub(r"\s*\|\s*", " · ", re.sub(r"[*`]", "", raw)).strip(" ·-")
    at = max(0, line.lower().find(text[found:found + 4].lower()))
    head = max(0, at - width // 3)
    cut = line[head:head + width]
    return ("…" if head else "") + cut + ("…" if head + width < len(line) else "")


def search(req, state):
    """Conversations by name, messages by text, tasks by goal and scope,
    published materials by title, tags and note, and files by path."""
    text = (req.query.get("query", [""])[0] or "").lower()
    project = _find(state, req.match.group(1))
    items = []
    if project is None or not text:
        return 200, {"items": items}
    names = {c["conversation_id"]: c["name"] for c in project["conversations"]}
    for c in project["conversations"]:
        if text in c["name"].lower():
            items.append({"kind": "conversation", "conversation_id": c["conversation_id"], "title": c["name"]})
    for (project_id, conversation_id), conversation in _conversations._all(req)["items"].items():
        if project_id != project["project_id"]:
            continue
        for message in list(conversation["messages"]):
            body = str(message.get("text") or "")
            found = body.lower().find(text)
            if found >= 0:
                items.append({"kind": "message", "conversation_id": conversation_id, "title": _excerpt(body, found),
                              "snippet": f"来自「{names.get(conversation_id, conversation['project']['conversation_name'])}」"})
    for task in _tasks._tasks_of(_tasks._state(req), project["project_id"]):
        wanted = (task.get("current_revision") or {}).get("requirements") or {}
        if any(text in str(wanted.get(field) or "").lower() for field in ("goal", "work_scope")) or text in task["id"].lower():
            items.append({"kind": "task", "task_id": task["id"], "title": str(wanted.get("goal") or task["id"]), "snippet": str(wanted.get("work_scope") or "")})
    for published in _materials._state(req)["published"]:
        material = published["material"]
        fields = [material.get("title"), material.get("change_note"), *(material.get("tags") or [])]
        if any(text in str(field or "").lower() for field in fields):
            items.append({"kind": "material", "title": f"{material['title']} v{material['version']}",
                          "snippet": f"来自「{published.get('source_conversation_name', '')}」"})
    for path in state["files"]:
        if text in path.lower():
            items.append({"kind": "file", "path": path, "title": path})
    return 200, {"items": items[:50]}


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
