"""Stand-in routes for team presets and the agent-runtime list they choose
from, over the demo data in fixtures/teams.json.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  teams_fail_list: true      the preset list answers 500
  teams_fail_save: true      creating or updating a preset answers 500
  teams_write_ms: N          creating or deleting a preset answers after N ms
  teams_drop_create: true    a create is carried out, then its connection is dropped,
                             and so is every resend of it while the switch is on
"""

import time
import uuid

FIELDS = ("name", "description", "coordinator_runtime", "coordinator_model", "control_mode",
          "parallel_limit", "mode", "members")


def _state(req):
    return req.area_state("teams", lambda: req.fixture("teams"))


def _find(state, preset_id):
    return next((p for p in state["presets"]["items"] if p["id"] == preset_id), None)


def register(router):
    def runtimes(req):
        return {"items": _state(req)["runtimes"]}

    def listing(req):
        if req.faults.get("teams_fail_list"):
            return req.error(500, "presets_unavailable", "团队预设暂时不可用。")
        return _state(req)["presets"]

    def create(req):
        time.sleep(int(req.faults.get("teams_write_ms") or 0) / 1000.0)
        if req.faults.get("teams_fail_save"):
            return req.error(500, "presets_unavailable", "团队预设暂时无法保存。")
        body = req.json() or {}
        if not str(body.get("name") or "").strip():
            return req.error(422, "invalid_preset", "预设名称不能为空。")
        state = _state(req)
        # A repeated command id is the same create: the preset it made is answered again.
        done = state.setdefault("created_by_command", {})
        command_id = body.get("command_id")
        if command_id in done:
            return req.drop_connection() if req.faults.get("teams_drop_create") else done[command_id]
        preset = {"id": f"preset-{uuid.uuid4().hex[:8]}", **{k: body.get(k) for k in FIELDS}}
        state["presets"]["items"].append(preset)
        if command_id:
            done[command_id] = preset
        if req.faults.get("teams_drop_create"):
            return req.drop_connection()
        return preset

    def set_default(req):
        body = req.json() or {}
        state = _state(req)
        preset_id = body.get("preset_id")
        if preset_id is not None and _find(state, preset_id) is None:
            return req.error(404, "preset_not_found", "预设不存在。")
        state["presets"]["default_preset_id"] = preset_id
        return {"default_preset_id": preset_id}

    def update(req):
        if req.faults.get("teams_fail_save"):
            return req.error(500, "presets_unavailable", "团队预设暂时无法保存。")
        preset = _find(_state(req), req.match.group(1))
        if preset is None:
            return req.error(404, "preset_not_found", "预设不存在。")
        body = req.json() or {}
        preset.update({k: body.get(k) for k in FIELDS})
        return preset

    def delete(req):
        time.sleep(int(req.faults.get("teams_write_ms") or 0) / 1000.0)
        state = _state(req)
        preset_id = req.match.group(1)
        if _find(state, preset_id) is None:
            return req.error(404, "preset_not_found", "预设不存在。")
        state["presets"]["items"] = [p for p in state["presets"]["items"] if p["id"] != preset_id]
        if state["presets"]["default_preset_id"] == preset_id:
            state["presets"]["default_preset_id"] = None
        return {"id": preset_id, "deleted": True, "default_preset_id": state["presets"]["default_preset_id"]}

    base = r"/api/v1/agent-config/team-presets"
    router.add("GET", r"/api/v1/agent-runtimes", runtimes)
    router.add("GET", base, listing)
    router.add("POST", base, create)
    router.add("PUT", base + r"/default", set_default)
    router.add("PUT", base + r"/([A-Za-z0-9_-]+)", update)
    router.add("DELETE", base + r"/([A-Za-z0-9_-]+)", delete)
