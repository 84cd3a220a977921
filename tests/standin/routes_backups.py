"""Stand-in routes for local backups and storage places.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  backups_create_500: true   a create is carried out, then answered 500
  backups_drop_create: true  a create is carried out, then its connection is dropped
  backups_fail_list: true    the list of backups answers 503
"""

import time
import uuid


def _state(req):
    def make():
        now = int(time.time() * 1000)
        return {
            "items": [{
                "backup_id": "backup-demo", "selection": {"configuration": True, "tess_state": True},
                "created_at_ms": now - 3 * 86400_000, "file_count": 48, "bytes": 3_512_000,
                "product_version": "0.2.12", "excluded_sensitive_files": 2,
                "manifest_path": "/home/researcher/.local/share/Tessoric/backups/backup-demo/manifest.json",
            }],
            "previews": {},
            "creates": 0,
        }

    return req.area_state("backups", make)


def register(router):
    def listing(req):
        if req.faults.get("backups_fail_list"):
            return req.error(503, "storage_busy", "备份目录暂时无法读取。")
        state = _state(req)
        return {"directory": "/home/researcher/.local/share/Tessoric/backups", "configuration_available": True,
                "items": state["items"], "last_restore": None}

    def preview(req):
        body = req.json() or {}
        preview_id = uuid.uuid4().hex[:12]
        _state(req)["previews"][preview_id] = body
        return {"preview_id": preview_id, "selection": body,
                "projects": [{"project_id": "demo-atlas", "name": "星图分析", "workspace": "/home/researcher/projects/atlas"}],
                "file_count": 52, "estimated_source_bytes": 3_800_000,
                "schemas": {"state/tess.db": {"schema": 7}, "state/drafts.db": None}}

    def create(req):
        body = req.json() or {}
        state = _state(req)
        selection = state["previews"].get(body.get("preview_id"))
        if selection is None or body.get("confirmed") is not True:
            return req.error(409, "preview_stale", "预览已失效，请重新预览。")
        backup_id = f"backup-{body['preview_id']}"
        if not any(item["backup_id"] == backup_id for item in state["items"]):
            state["creates"] += 1
            state["items"].insert(0, {"backup_id": backup_id, "selection": selection, "created_at_ms": int(time.time() * 1000),
                                      "file_count": 52, "bytes": 3_900_000, "product_version": "0.2.13",
                                      "excluded_sensitive_files": 0, "manifest_path": f"/home/researcher/.local/share/Tessoric/backups/{backup_id}/manifest.json"})
        if req.faults.get("backups_drop_create"):
            return req.drop_connection()
        if req.faults.get("backups_create_500"):
            return req.error(500, "internal_error", "备份服务暂时不可用。")
        return {"selection": selection, "file_count": 52, "bytes": 3_900_000}

    def restore_preview(req):
        body = req.json() or {}
        return {"backup_id": body.get("backup_id"), "selection": {"configuration": True, "tess_state": True},
                "configuration": {"status": "partial", "binding_key_available": True, "items": [
                    {"kind": "channel", "id": "channel-1", "name": "研究组网关", "outcome": "needs_values", "required_fields": ["key"]}]},
                "excluded_sensitive_files": 2,
                "files": [{"path": "state/tess.db", "operation": "restore", "current_schema": 7, "backup_schema": 6}],
                "restore_command": f"tessoric-web restore --backup {body.get('backup_id')}"}

    def storage(req):
        return {"items": [
            {"kind": "catalog", "path": "/home/researcher/.local/share/Tessoric/catalog", "status": "available"},
            {"kind": "agent_config", "path": "/home/researcher/.config/tessoric/agents", "status": "missing"},
            {"kind": "workspace", "project_id": "demo-atlas", "project_name": "星图分析", "path": "/home/researcher/projects/atlas", "status": "available"},
        ], "truncated": False}

    def open_place(req):
        return {"opened": True, "message": "已在文件管理器中打开。"}

    router.add("GET", r"/api/v1/local-backups", listing)
    router.add("POST", r"/api/v1/local-backups/preview", preview)
    router.add("POST", r"/api/v1/local-backups/create", create)
    router.add("POST", r"/api/v1/local-backups/restore-preview", restore_preview)
    router.add("GET", r"/api/v1/storage", storage)
    router.add("POST", r"/api/v1/storage/open", open_place)
