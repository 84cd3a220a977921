"""Stand-in routes for the workbench frame: a small demo data set.

Two projects with a few conversations (one archived), a Git status, project
search and file search, diagnostics, conversation commands (create, open,
rename, flags, fork, delete, scratch) and the automation and agent-update
lists the badges read.

Faults (the stand-in's fault file, or at run time with
PUT /api/v1/_standin/workbench/faults and the same keys without the prefix):
  workbench_empty: true         the project list is empty
  workbench_401: true           every workbench route answers 401
  workbench_missing: "<id>"     opening that project answers 404
  workbench_drop: true          the project list loses its connection
"""

import copy
import io
import json
import re
import socket
import sys
import threading
import time

_lock = threading.Lock()

ATLAS = "demo-atlas"
LUMEN = "demo-lumen"


def _conversation(cid, name, status="idle", runtime="claude", label="Claude Code", **extra):
    record = {
        "conversation_id": cid,
        "name": name,
        "pinned": False,
        "archived": False,
        "status": status,
        "coordinator_runtime": runtime,
        "coordinator_label": label,
        "pending_count": 0,
    }
    record.update(extra)
    return record


def _demo():
    now = time.time()
    stamp = lambda minutes: time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now - minutes * 60))
    return {
        "version": 7,
        "projects": [
            {
                "project_id": ATLAS,
                "name": "星图分析",
                "workspace": "/home/researcher/projects/atlas",
                "status": "running",
                "open": True,
                "is_scratch": False,
                "default_conversation_id": "atlas-clean",
                "updated_at": stamp(3),
                "conversations": [
                    _conversation("atlas-clean", "数据清洗与特征工程", "running", updated_at=stamp(3), pinned=True),
                    _conversation("atlas-baseline", "基线模型对比实验", "needs_attention", "codex", "Codex", updated_at=stamp(42), pending_count=2),
                    _conversation("atlas-figures", "论文图表整理", updated_at=stamp(60 * 26)),
                    _conversation("atlas-old", "早期探索（已归档）", archived=True, updated_at=stamp(60 * 24 * 40)),
                ],
            },
            {
                "project_id": LUMEN,
                "name": "荧光成像流程",
                "workspace": "/home/researcher/projects/lumen",
                "status": "idle",
                "open": False,
                "is_scratch": False,
                "default_conversation_id": "lumen-pipeline",
                "updated_at": stamp(60 * 5),
                "conversations": [
                    _conversation("lumen-pipeline", "分割流水线调参", updated_at=stamp(60 * 5)),
                    _conversation("lumen-review", "文献综述草稿", "idle", "gemini", "Gemini CLI", updated_at=stamp(60 * 24 * 3)),
                ],
            },
        ],
        "messages": {},
        "next": 1,
        "faults": {},
    }


def _state(req):
    with _lock:
        state = req.state.get("workbench")
        if state is None:
            state = _demo()
            for key in ("empty", "401", "missing", "drop"):
                value = req.faults.get(f"workbench_{key}")
                if value:
                    state["faults"][key] = value
            req.state["workbench"] = state
        return state


def _error(status, code, message):
    return status, {"error": {"code": code, "message": message}}


def _drop_connection():
    """Closes the client's connection without a reply (see routes_api)."""
    frame = sys._getframe(1)
    while frame is not None:
        handler = frame.f_locals.get("self")
        if handler is not None and hasattr(handler, "connection") and hasattr(handler, "wfile"):
            break
        frame = frame.f_back
    else:
        raise RuntimeError("no request handler on the stack")
    handler.close_connection = True
    handler.wfile = io.BytesIO()
    try:
        handler.connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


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
    """Applies the run-time faults before the handler."""

    def run(req):
        state = _state(req)
        if state["faults"].get("401"):
            return 401, {"error": {"code": "unauthorized", "message": "缺少或无效的访问凭据。"}}
        return handler(req, state)

    return run


def projects(req, state):
    if state["faults"].get("drop"):
        _drop_connection()
        return 200, {}
    if state["faults"].get("empty"):
        return 200, {"projects": []}
    with _lock:
        items = copy.deepcopy(state["projects"])
    if "conversations" not in ",".join(req.query.get("include", [])):
        for item in items:
            item.pop("conversations", None)
    return 200, {"projects": items}


def open_project(req, state):
    project_id = req.match.group(1)
    if state["faults"].get("missing") == project_id:
        return _error(404, "project_not_found", "项目不存在或已被移除。")
    with _lock:
        project = _find(state, project_id)
        if project is None:
            return _error(404, "project_not_found", "项目不存在或已被移除。")
        project["open"] = True
        return 200, _record(state, project)


def open_conversation(req, state):
    project_id, conversation_id = req.match.group(1), req.match.group(2)
    if state["faults"].get("missing") == project_id:
        return _error(404, "project_not_found", "项目不存在或已被移除。")
    with _lock:
        project = _find(state, project_id)
        if project is None:
            return _error(404, "project_not_found", "项目不存在或已被移除。")
        conversation = next((c for c in project["conversations"] if c["conversation_id"] == conversation_id), None)
        if conversation is None:
            return _error(404, "conversation_not_found", "对话不存在或已被删除。")
        project["open"] = True
        return 200, _record(state, project, conversation)


def _new_conversation(state, project, name):
    cid = f"{project['project_id']}-new-{state['next']}"
    state["next"] += 1
    state["version"] += 1
    conversation = _conversation(cid, name or "新对话", updated_at=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()))
    project["conversations"].insert(0, conversation)
    return conversation


def create_conversation(req, state):
    body = req.json() or {}
    with _lock:
        project = _find(state, req.match.group(1))
        if project is None:
            return _error(404, "project_not_found", "项目不存在或已被移除。")
        conversation = _new_conversation(state, project, body.get("name"))
        return 200, _record(state, project, conversation)


def list_conversations(req, state):
    with _lock:
        project = _find(state, req.match.group(1))
        if project is None:
            return _error(404, "project_not_found", "项目不存在或已被移除。")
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
            return _error(404, "conversation_not_found", "对话不存在或已被删除。")
        conversation["name"] = str(body.get("name", ""))[:120]
        state["version"] += 1
        return 200, {"name": conversation["name"]}


def flags(req, state):
    body = req.json() or {}
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return _error(404, "conversation_not_found", "对话不存在或已被删除。")
        for key in ("pinned", "archived"):
            if isinstance(body.get(key), bool):
                conversation[key] = body[key]
        state["version"] += 1
        return 200, {"pinned": conversation["pinned"], "archived": conversation["archived"]}


def fork(req, state):
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return _error(404, "conversation_not_found", "对话不存在或已被删除。")
        forked = _new_conversation(state, project, f"{conversation['name']}（分支）")
        return 200, {"project_id": project["project_id"], "conversation_id": forked["conversation_id"], "name": forked["name"]}


def delete(req, state):
    with _lock:
        project, conversation = _conversation_of(state, req)
        if conversation is None:
            return _error(404, "conversation_not_found", "对话不存在或已被删除。")
        project["conversations"].remove(conversation)
        state["version"] += 1
        return 200, {"deleted": True}


def messages(req, state):
    return 200, {"items": [], "next_after": None}


GIT = {
    "is_git_repo": True,
    "branch": "main",
    "head": "4f2c9a1",
    "detached": False,
    "upstream": "origin/main",
    "remote_branch": "origin/main",
    "ahead": 2,
    "behind": 0,
    "staged_count": 1,
    "untracked_count": 1,
    "dirty_count": 3,
    "truncated": False,
    "files": [
        {"path": "src/features.py", "staged": "M", "unstaged": "", "untracked": False},
        {"path": "notebooks/eda.ipynb", "staged": "", "unstaged": "M", "untracked": False},
        {"path": "results/baseline.csv", "staged": "", "unstaged": "", "untracked": True},
    ],
}


def git_status(req, state):
    if _find(state, req.match.group(1)) is None:
        return _error(404, "project_not_found", "项目不存在或已被移除。")
    return 200, GIT


FILES = ["src/features.py", "src/train.py", "src/data/loader.py", "notebooks/eda.ipynb", "results/baseline.csv", "README.md"]


def file_search(req, state):
    text = (req.query.get("query", [""])[0] or "").lower()
    items = [{"path": path, "name": path.rsplit("/", 1)[-1]} for path in FILES if text in path.lower()]
    return 200, {"items": items, "truncated": False}


def search(req, state):
    text = (req.query.get("query", [""])[0] or "").lower()
    project = _find(state, req.match.group(1))
    items = []
    if project is not None:
        for c in project["conversations"]:
            if text and text in c["name"].lower():
                items.append({"kind": "conversation", "conversation_id": c["conversation_id"], "title": c["name"]})
        for path in FILES:
            if text and text in path.lower():
                items.append({"kind": "file", "path": path, "title": path})
    return 200, {"items": items}


def diagnostics(req, state):
    project = _find(state, req.match.group(1))
    if project is None:
        return _error(404, "project_not_found", "项目不存在或已被移除。")
    return 200, {"project_id": project["project_id"], "redacted": True, "conversations": len(project["conversations"])}


def automations(req, state):
    return 200, {"items": [], "runs": []}


def updates(req, state):
    return 200, {"items": [], "checked_at": "2026-01-01T00:00:00Z"}


def set_faults(req):
    state = _state(req)
    body = req.json() or {}
    with _lock:
        for key in ("empty", "401", "missing", "drop"):
            if key in body:
                if body[key]:
                    state["faults"][key] = body[key]
                else:
                    state["faults"].pop(key, None)
        return 200, dict(state["faults"])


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
        ("GET", p + r"/files/search", file_search),
        ("GET", p + r"/search", search),
        ("GET", p + r"/diagnostics", diagnostics),
        ("GET", r"/api/v1/automations", automations),
        ("GET", r"/api/v1/updates", updates),
    ]
    for method, path, handler in routes:
        router.add(method, path, _guard(handler))
    router.add("PUT", r"/api/v1/_standin/workbench/faults", set_faults)
