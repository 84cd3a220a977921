"""Stand-in routes for tasks: task records with versions, revisions, runs and
submissions; create, control commands and reviews, each answered once per
command id; the rule settings and the team overview of a project. Demo data:
fixtures/tasks.json.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  tasks_drop_command: true      a task command is carried out, then its
                                connection is dropped, and so is every resend
                                of it while the switch is on
  tasks_drop_create: true       a task create is carried out, then its
                                connection is dropped, and so is every resend
                                of it while the switch is on
  tasks_foreign_overview: true  the team overview carries another project's item
  tasks_foreign_create: true    a create is carried out, and answered with its
                                task named as another project's
  tasks_fail_list: true         the task list answers 500
  tasks_fail_overview_of: "<id>" that project's team overview answers 500
  tasks_fail_audit: true        a task's activity (audit) answers 500
"""

import copy
import json
import time

P = r"/api/v1/projects/([A-Za-z0-9_-]+)"


def _state(req):
    def make():
        demo = req.fixture("tasks")
        return {"tasks": demo["tasks"], "overview": demo["overview"], "overviews": {"demo-lumen": demo["overview_lumen"]}, "commands": {}}

    return req.area_state("tasks", make)


def _tasks_of(state, project_id):
    return [t for t in state["tasks"] if t.get("project_id") == project_id]


def _find(state, project_id, task_id):
    return next((t for t in _tasks_of(state, project_id) if t["id"] == task_id), None)


def _replay(req, state, body):
    """The recorded answer of a command id, or None; the same id with another body is refused."""
    command_id = body.get("command_id")
    seen = state["commands"].get(command_id)
    if seen is None:
        return None
    if seen["body"] != json.dumps(body, sort_keys=True):
        return req.error(409, "idempotency_conflict", "此请求编号已用于不同内容。")
    return seen["reply"]


def _record(state, body, reply):
    state["commands"][body.get("command_id")] = {"body": json.dumps(body, sort_keys=True), "reply": reply}
    return reply


def _bump(task):
    task["version"] = str(int(task["version"]) + 1)


ACTIONS = {
    "pause": ("paused", ["revise", "resume", "cancel"]),
    "resume": ("awaiting_authorization", ["revise", "pause", "cancel"]),
    "cancel": ("cancelled", ["reopen"]),
    "reopen": ("awaiting_authorization", ["revise", "pause", "cancel"]),
}


SESSIONS = [
    {"session_id": "sess-01-claude", "version": "7", "status": "active", "native_confirmed": True, "attempt_count": 2,
     "current_attempt": {"kind": "resume", "observation": {"source": "channel", "channel_name": "团队中转", "host": "relay.example.net", "observed_model": "claude-sonnet-4"},
                         "run_binding": {"task": "task-user-cleaning-02", "revision": 1, "run": "run-b1"}}},
    {"session_id": "sess-02-codex", "version": "3", "status": "reconcile", "native_confirmed": False, "attempt_count": 1,
     "current_attempt": {"kind": "creation", "observation": {"source": "external", "requested_model": "gpt-5-codex"}, "run_binding": None,
                         "failure": {"message": "进程已退出，结果尚未核对。"}}},
    {"session_id": "sess-03-claude", "version": "1", "status": "closed", "native_confirmed": True, "attempt_count": 1,
     "current_attempt": {"kind": "creation", "observation": None, "run_binding": None}},
]


def register(router):
    def listing(req):
        if req.faults.get("tasks_fail_list"):
            return req.error(500, "storage_busy", "任务记录暂时无法读取。")
        items = sorted(_tasks_of(_state(req), req.match.group(1)), key=lambda t: t["id"])
        after = (req.query.get("after") or [None])[0] if isinstance(req.query, dict) else None
        if after:
            items = [t for t in items if t["id"] > after]
        return {"items": items[:50], "next_after": items[49]["id"] if len(items) > 50 else None}

    def one(req):
        task = _find(_state(req), req.match.group(1), req.match.group(2))
        if task is None:
            return req.error(404, "task_not_found", "任务不存在。")
        return task

    def audit(req):
        if req.faults.get("tasks_fail_audit"):
            return req.error(500, "storage_busy", "活动记录暂时无法读取。")
        task = _find(_state(req), req.match.group(1), req.match.group(2))
        if task is None:
            return req.error(404, "task_not_found", "任务不存在。")
        entries = task.get("audit") or [{"sequence": 1, "version": "1", "operation": "create", "command_id": None}]
        after = (req.query.get("after") or [None])[0] if isinstance(req.query, dict) else None
        start = int(after) if after and after.isdigit() else 0
        # Four a page, so the demo shows "加载更多活动".
        page = entries[start:start + 4]
        return {"items": page, "next_after": str(start + 4) if start + 4 < len(entries) else None}

    def create(req):
        state = _state(req)
        body = req.json() or {}
        replayed = _replay(req, state, body)
        if replayed is not None:
            return req.drop_connection() if req.faults.get("tasks_drop_create") else replayed
        requirements = body.get("requirements") or {}
        if not str(requirements.get("goal", "")).strip():
            return req.error(422, "invalid_task", "任务目标不能为空。")
        task = {
            "id": body.get("task_id"),
            "version": "1",
            "status": "awaiting_authorization",
            "project_id": req.match.group(1),
            "coordinator_id": None,
            "available_actions": ["revise", "pause", "cancel"],
            "current_revision": {"number": 1, "requirements": requirements},
            "revisions": [{"number": 1, "reason": None, "requirements": requirements}],
            "runs": [],
            "submissions": [],
            "run_count": 0,
            "submission_count": 0,
        }
        state["tasks"].append(task)
        reply = _record(state, body, {"task": copy.deepcopy(task)})
        if req.faults.get("tasks_drop_create"):
            return req.drop_connection()
        if req.faults.get("tasks_foreign_create"):
            reply = copy.deepcopy(reply)
            reply["task"]["project_id"] = "demo-lumen"
        return reply

    def command(req):
        state = _state(req)
        body = req.json() or {}
        replayed = _replay(req, state, body)
        if replayed is not None:
            # The browser resends a request whose reused connection broke; the
            # switch drops those too, so the page really does not learn the outcome.
            return req.drop_connection() if req.faults.get("tasks_drop_command") else replayed
        task = _find(state, req.match.group(1), req.match.group(2))
        if task is None:
            return req.error(404, "task_not_found", "任务不存在。")
        if str(body.get("expected_version")) != task["version"]:
            return req.error(409, "version_conflict", "任务已在其他页面发生变化。")
        action = body.get("action") or {}
        kind = action.get("type")
        if kind not in task["available_actions"]:
            return req.error(409, "invalid_transition", "当前任务状态不再允许此操作。")
        if kind == "revise":
            number = task["current_revision"]["number"] + 1
            task["current_revision"] = {"number": number, "requirements": action.get("requirements")}
            task["revisions"].append({"number": number, "reason": action.get("reason"), "requirements": action.get("requirements")})
        else:
            task["status"], task["available_actions"] = ACTIONS[kind]
        _bump(task)
        reply = _record(state, body, {"task": copy.deepcopy(task)})
        if req.faults.get("tasks_drop_command"):
            return req.drop_connection()
        return reply

    def review(req):
        state = _state(req)
        body = req.json() or {}
        replayed = _replay(req, state, body)
        if replayed is not None:
            return replayed
        task = _find(state, req.match.group(1), req.match.group(2))
        if task is None:
            return req.error(404, "task_not_found", "任务不存在。")
        if str(body.get("expected_version")) != task["version"]:
            return req.error(409, "version_conflict", "任务已在其他页面发生变化。")
        outcome = body.get("outcome")
        if outcome == "accepted":
            task["status"], task["available_actions"] = "completed", ["reopen"]
            task.pop("review_candidate", None)
        elif outcome == "rework":
            task["status"], task["available_actions"] = "awaiting_authorization", ["revise", "pause", "cancel"]
            task.pop("review_candidate", None)
        _bump(task)
        task.setdefault("reviews", []).append({"outcome": outcome, "rationale": body.get("rationale")})
        return _record(state, body, {"task": copy.deepcopy(task)})

    def rule_enforcement(req):
        return {"enabled": False, "version": "1"}

    def dispatch_rules(req):
        return {"items": []}

    def _overview_of(state, project_id):
        return state["overview"] if project_id == "demo-atlas" else state["overviews"].get(project_id, [])

    def overview(req):
        project_id = req.match.group(1)
        if req.faults.get("tasks_fail_overview_of") == project_id:
            return req.error(500, "storage_busy", "团队概览暂时无法读取。")
        items = [dict(item, project_id=project_id) for item in _overview_of(_state(req), project_id)]
        if req.faults.get("tasks_foreign_overview") and items:
            items[-1] = dict(items[-1], project_id="demo-lumen")
        return {"project_id": project_id, "items": items}

    def insight(req):
        project_id, conversation_id = req.match.group(1), req.match.group(2)
        item = next((i for i in _overview_of(_state(req), project_id) if i["conversation_id"] == conversation_id), None)
        if item is None:
            return req.error(404, "conversation_not_found", "对话不存在或已被删除。")
        now = int(time.time() * 1000)
        seed = sum(map(ord, conversation_id))
        return {
            "project_id": project_id,
            "conversation_id": conversation_id,
            "status": item.get("status"),
            "reported_budget": {
                "reported_tokens": str(1_250_000 + seed * 1000), "reported_cost_usd": 3.4 + seed % 7,
                "estimated_cost_usd": 1.2, "estimated_cost_turns": 2, "unknown_token_turns": 1,
                "unknown_cost_turns": 1, "in_flight_turns": 1 if item.get("status") == "running" else 0, "unrecorded_turns": 0,
            },
            "question_history": [{"question_id": f"q{d}", "answered_at_ms": now - (d * 37 % 300) * 86_400_000} for d in range(seed % 11 + 5)],
        }

    def workers(req):
        now = int(time.time() * 1000)
        seed = sum(map(ord, req.match.group(2)))
        return {"items": [{"task_id": f"w{d}", "stage": {"last_activity_ms": now - (d * 53 % 360) * 86_400_000}} for d in range(seed % 17 + 8)]}

    def conversation_tasks(req):
        project_id, conversation_id = req.match.group(1), req.match.group(2)
        items = sorted((t for t in _tasks_of(_state(req), project_id) if t.get("conversation_id") == conversation_id), key=lambda t: t["id"])
        return {"items": items, "next_after": None}

    def published(req):
        project_id = req.match.group(1)
        now = int(time.time() * 1000)
        conversations = [i["conversation_id"] for i in _overview_of(_state(req), project_id)]
        return {"items": [
            {"publication_id": f"pub-{project_id}-{n}", "source_conversation_id": conversations[n % len(conversations)] if conversations else None,
             "published_at_ms": now - (n * 29 % 200) * 86_400_000, "material": {"material_id": f"mat-{n}", "title": f"资料 {n}", "version": "1", "created_at_ms": now}}
            for n in range(6 if conversations else 0)
        ]}

    def sessions(req):
        if req.match.group(1) != "demo-atlas":
            return {"items": [], "next_after": None}
        items = SESSIONS
        after = (req.query.get("after") or [None])[0] if isinstance(req.query, dict) else None
        if after:
            items = [s for s in items if s["session_id"] > after]
        # Two a page, so the demo shows a second page.
        return {"items": items[:2], "next_after": items[1]["session_id"] if len(items) > 2 else None}

    C = P + r"/conversations/([A-Za-z0-9_-]+)"
    router.add("GET", P + r"/sessions", sessions)
    router.add("GET", C, insight)
    router.add("GET", C + r"/task-records", conversation_tasks)
    router.add("GET", P + r"/published-materials", published)
    router.add("GET", C + r"/tasks", workers)

    base = P + r"/task-records"
    router.add("GET", base, listing)
    router.add("POST", base, create)
    router.add("GET", base + r"/([A-Za-z0-9_-]+)", one)
    router.add("GET", base + r"/([A-Za-z0-9_-]+)/audit", audit)
    router.add("POST", base + r"/([A-Za-z0-9_-]+)/commands", command)
    router.add("POST", base + r"/([A-Za-z0-9_-]+)/review", review)
    router.add("GET", P + r"/rule-enforcement", rule_enforcement)
    router.add("GET", P + r"/dispatch-rules", dispatch_rules)
    router.add("GET", P + r"/team-overview", overview)
