"""Stand-in routes for the project entry: registering a folder, creating a
new one (with the unconfirmed-creation path), and relocating a closed
project with a preview, a token and an undo. Projects join the workbench's
demo list (routes_workbench.py).

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  projects_needs_confirmation: true   a creation answers "needs_confirmation"
  projects_relocation_token: "<t>"    a relocation reply carries this token
"""

import importlib.util
import os
import pathlib
import uuid

_spec = importlib.util.spec_from_file_location("standin_routes_workbench_shared", pathlib.Path(__file__).with_name("routes_workbench.py"))
_workbench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_workbench)


def _area(req):
    return req.area_state("projects", lambda: {"commands": {}, "creations": 0, "relocations": {}})


def _add_project(req, workspace, name):
    state = _workbench._state(req)
    for project in state["projects"]:
        if project["workspace"] == workspace:
            return project
    project = {
        "project_id": f"proj-{uuid.uuid4().hex[:8]}",
        "name": name,
        "workspace": workspace,
        "status": "idle",
        "open": False,
        "is_scratch": False,
        "default_conversation_id": None,
        "conversations": [],
        "updated_at": None,
    }
    state["projects"].append(project)
    return project


def _summary(project):
    return {k: project[k] for k in ("project_id", "name", "workspace", "status", "open", "is_scratch")}


def register(router):
    def register_folder(req):
        body = req.json() or {}
        area = _area(req)
        seen = area["commands"].get(body.get("command_id"))
        if seen:
            return seen
        workspace = str(body.get("workspace") or "").strip()
        if not workspace:
            return req.error(422, "invalid_workspace", "请输入文件夹路径。")
        project = _add_project(req, workspace, body.get("name") or os.path.basename(workspace.rstrip("/")))
        reply = {"project": _summary(project)}
        area["commands"][body.get("command_id")] = reply
        return reply

    def create(req):
        body = req.json() or {}
        area = _area(req)
        seen = area["commands"].get(body.get("command_id"))
        if seen:
            return seen
        workspace = f"{str(body.get('parent', '')).rstrip('/')}/{body.get('directory_name')}"
        if req.faults.get("projects_needs_confirmation"):
            reply = {"status": "needs_confirmation", "command_id": body.get("command_id"), "workspace": workspace}
        else:
            area["creations"] += 1
            reply = {"status": "registered", "project": _summary(_add_project(req, workspace, body.get("name")))}
        area["commands"][body.get("command_id")] = reply
        return reply

    def reconcile(req):
        body = req.json() or {}
        area = _area(req)
        creation = area["commands"].get(req.match.group(1))
        if creation is None:
            return req.error(404, "not_found", "没有这次创建的记录。")
        if not body.get("confirm_existing") or body.get("expected_workspace") != creation.get("workspace"):
            return req.error(409, "workspace_mismatch", "目录与原创建请求不一致。")
        area["creations"] += 1
        project = _add_project(req, creation["workspace"], os.path.basename(creation["workspace"]))
        reply = {"status": "registered", "project": _summary(project)}
        area["commands"][req.match.group(1)] = reply
        return reply

    def relocation(req):
        return {"available": True, "blocker": None, "pending": None}

    def preview(req):
        body = req.json() or {}
        project = next((p for p in _workbench._state(req)["projects"] if p["project_id"] == req.match.group(1)), None)
        if project is None:
            return req.error(404, "project_not_found", "项目不存在或已被移除。")
        token = uuid.uuid4().hex
        _area(req)["relocations"][token] = body.get("new_workspace")
        return {"preview": {
            "project_id": project["project_id"], "token": token, "old_workspace": project["workspace"],
            "new_workspace": body.get("new_workspace"), "private_state": "/var/lib/tessoric/state",
            "backup_directory": "/var/lib/tessoric/backups", "conversation_count": len(project["conversations"]),
        }}

    def relocate(req):
        body = req.json() or {}
        project = next((p for p in _workbench._state(req)["projects"] if p["project_id"] == req.match.group(1)), None)
        target = _area(req)["relocations"].get(body.get("token"))
        if project is None or target is None:
            return req.error(409, "preview_stale", "预览已失效，请重新预览。")
        project["workspace"] = target
        token = req.faults.get("projects_relocation_token") or body.get("token")
        return {"command_id": body.get("command_id"), "token": token, "status": "completed", "project": _summary(project)}

    p = r"/api/v1/projects/([A-Za-z0-9_-]+)"
    router.add("POST", r"/api/v1/projects", register_folder)
    router.add("POST", r"/api/v1/projects/create", create)
    router.add("POST", r"/api/v1/projects/create/([A-Za-z0-9_-]+)/reconcile", reconcile)
    router.add("GET", p + r"/relocation", relocation)
    router.add("POST", p + r"/relocation/preview", preview)
    router.add("POST", p + r"/relocation", relocate)
