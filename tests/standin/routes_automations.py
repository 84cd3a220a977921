"""Stand-in routes for automations: list, create, update, delete, toggle, run
now and mark read, over the demo data in fixtures/automations.json (times in
minutes from the stand-in's start).

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  automations_fail_list: true     the list answers 500
  automations_fail_toggle: true   toggling answers 500
  automations_empty: true         the list starts empty
  automations_run_ms: N           "run now" answers after N ms
  automations_write_ms: N         creating and updating answer after N ms
  automations_drop_create: true   a create is carried out, then its connection is dropped
  automations_bare_repeat: true   a create repeated under its command id is answered
                                  without the automation it made
"""

import datetime
import time
import uuid


def _iso(minutes):
    if minutes is None:
        return None
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + minutes * 60))


def _occurrence(schedule, step):
    """The schedule's next (step 1) or latest (step -1) run in local time, as
    the service's UTC time; None for a schedule without a time of day."""
    hhmm = (schedule or {}).get("time")
    kind = (schedule or {}).get("kind")
    if kind not in ("daily", "weekdays") or not isinstance(hhmm, str) or ":" not in hhmm:
        return None
    hour, minute = (int(x) for x in hhmm.split(":", 1))
    now = datetime.datetime.now().astimezone()
    day = now.replace(hour=hour, minute=minute, second=0, microsecond=0)
    if (day <= now) if step > 0 else (day > now):
        day += datetime.timedelta(days=step)
    while kind == "weekdays" and day.weekday() >= 5:
        day += datetime.timedelta(days=step)
    return day.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _state(req):
    def make():
        demo = req.fixture("automations")
        if req.faults.get("automations_empty"):
            demo = {"items": [], "runs": []}
        for item in demo["items"]:
            # A daily or weekday run comes at its own time of day, as the service plans it.
            item["next_run_at"] = _iso(item.pop("next_run_in_minutes", None))
            if item["next_run_at"] and _occurrence(item.get("schedule"), 1):
                item["next_run_at"] = _occurrence(item.get("schedule"), 1)
            ago = item.pop("last_run_minutes_ago", None)
            item["last_run_at"] = _iso(-ago) if ago is not None else None
            if item["last_run_at"] and _occurrence(item.get("schedule"), -1):
                item["last_run_at"] = _occurrence(item.get("schedule"), -1)
        for run in demo["runs"]:
            for key in ("started", "finished"):
                ago = run.pop(f"{key}_minutes_ago", None)
                run[f"{key}_at"] = _iso(-ago) if ago is not None else None
        return demo

    return req.area_state("automations", make)


def _find(state, automation_id):
    return next((a for a in state["items"] if a["id"] == automation_id), None)


def _missing(req):
    return req.error(404, "automation_not_found", "自动化任务不存在或已被删除。")


def _from_body(body, base=None):
    record = dict(base or {})
    for key in ("title", "description", "prompt", "enabled", "schedule", "project_id", "session_mode",
                "reuse_conversation_id", "team_preset_id", "coordinator_runtime", "coordinator_model",
                "control_mode"):
        if key in body:
            record[key] = body[key]
    return record


def register(router):
    def listing(req):
        if req.faults.get("automations_fail_list"):
            return req.error(500, "scheduler_unavailable", "调度器暂时不可用。")
        state = _state(req)
        return {"items": state["items"], "runs": state["runs"]}

    def create(req):
        time.sleep(int(req.faults.get("automations_write_ms") or 0) / 1000.0)
        body = req.json() or {}
        if not str(body.get("title", "")).strip():
            return req.error(422, "invalid_automation", "任务名称不能为空。")
        state = _state(req)
        # A repeated command id is the same create: the automation it made is answered again.
        done = state.setdefault("created_by_command", {})
        command_id = body.get("command_id")
        if command_id in done:
            if req.faults.get("automations_drop_create"):
                return req.drop_connection()
            if req.faults.get("automations_bare_repeat"):
                return {"command_id": command_id, "duplicate": True}
            return done[command_id]
        record = _from_body(body, {"id": f"auto-{uuid.uuid4().hex[:8]}", "unread": False,
                                   "next_run_at": None, "last_run_at": None})
        state["items"].insert(0, record)
        if command_id:
            done[command_id] = record
        if req.faults.get("automations_drop_create"):
            return req.drop_connection()
        return record

    def update(req):
        state = _state(req)
        record = _find(state, req.match.group(1))
        if record is None:
            return _missing(req)
        record.update(_from_body(req.json() or {}))
        return record

    def delete(req):
        state = _state(req)
        automation_id = req.match.group(1)
        if _find(state, automation_id) is None:
            return _missing(req)
        state["items"] = [a for a in state["items"] if a["id"] != automation_id]
        state["runs"] = [r for r in state["runs"] if r.get("automation_id") != automation_id]
        return {"id": automation_id, "deleted": True}

    def toggle(req):
        time.sleep(int(req.faults.get("automations_write_ms") or 0) / 1000.0)
        if req.faults.get("automations_fail_toggle"):
            return req.error(500, "scheduler_unavailable", "调度器暂时不可用，请稍后再试。")
        record = _find(_state(req), req.match.group(1))
        if record is None:
            return _missing(req)
        record["enabled"] = bool((req.json() or {}).get("enabled"))
        return record

    def run_now(req):
        time.sleep(int(req.faults.get("automations_run_ms") or 0) / 1000.0)
        state = _state(req)
        record = _find(state, req.match.group(1))
        if record is None:
            return _missing(req)
        run = {
            "id": f"run-{uuid.uuid4().hex[:8]}",
            "automation_id": record["id"],
            "status": "awaiting_approval" if record.get("control_mode") == "fine" else "started",
            "trigger": "manual",
            "started_at": _iso(0),
            "finished_at": None,
            "project_id": record.get("project_id"),
            "conversation_id": None,
        }
        state["runs"].insert(0, run)
        record["last_run_at"] = run["started_at"]
        return {"run": run}

    def mark_read(req):
        record = _find(_state(req), req.match.group(1))
        if record is None:
            return _missing(req)
        record["unread"] = False
        return record

    one = r"/api/v1/automations/([A-Za-z0-9_-]+)"
    router.add("GET", r"/api/v1/automations", listing)
    router.add("POST", r"/api/v1/automations", create)
    router.add("PUT", one, update)
    router.add("DELETE", one, delete)
    router.add("POST", one + r"/toggle", toggle)
    router.add("POST", one + r"/run", run_now)
    router.add("POST", one + r"/mark-read", mark_read)
