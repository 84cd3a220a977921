"""Conversation routes of the stand-in service: the demo conversations of
fixtures/conversation.json, each with its own record and feed, which grows as
messages are sent. The first ("project", "messages", ...) is the one the
workbench's demo project opens and the one the test hooks below act on; the
others ("conversations") fill the rest of the workbench's demo projects. A
project's path without a conversation names its default conversation. Other
conversations are left to the other route plugins.

A sent message becomes a user message in the feed and starts a coordinator
turn that completes after "conversation_turn_ms" (default 4000) with a reply;
messages sent while a turn runs wait for it. Also served: the project record
(with its pending approvals and questions), the message list for exports,
control (pause, resume, stop),
side questions, approval decisions, question answers, coordinator selection and
preview, authorization, rename, instances, team (enabling a runtime adds
an instance), native profiles and
conversation lookup. Every change publishes a "feed" and a "conversation"
event on the service stream.

Test hooks:
  POST /api/v1/_standin/conversation/approval   adds a pending approval (the body's
                                                keys over a demo one)
  POST /api/v1/_standin/conversation/question   adds a pending question
  POST /api/v1/_standin/conversation/reply      adds a coordinator message (the
                                                body's "text")
  POST /api/v1/_standin/conversation/reset      back to the demo data

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  conversation_conflict_once: true   the next message send answers 409
                                     version_conflict (and moves the version)
  conversation_drop_send: true       message sends are carried out but the
                                     connection drops before the reply
                                     ("before": it drops before the send is
                                     carried out)
  conversation_config_change_once: true   the next allow answers 409
                                     configuration_changed and moves the
                                     approval's expected configuration
  conversation_drop_control: [actions]   control requests with these actions
                                     ("pause", "stop", ...) are carried out but
                                     the connection drops before the reply
  conversation_drop_decide: true     approval decisions are carried out but the
                                     connection drops before the reply ("before":
                                     it drops before the decision is carried out)
  conversation_drop_answer: true     the same for question answers
  conversation_drop_rename: true     renames are carried out but the connection
                                     drops before the reply ("before": it drops
                                     before the rename is carried out)
  conversation_turn_ms: N            how long a turn runs
Control, message sends, decisions and answers remember their command ids: a
repeated command is answered again without being applied twice.
"""

import copy
import threading
import time
from urllib.parse import unquote

_lock = threading.RLock()


def _live(req):
    # The live area's shape (routes_live.py); whichever plugin touches it first makes it.
    return req.area_state(
        "live",
        lambda: {"cond": threading.Condition(), "events": [], "next_id": 1, "feed_revs": {}, "drafts": {}},
    )


def _publish(req, name, data):
    live = _live(req)
    with live["cond"]:
        event_id = live["next_id"]
        live["next_id"] += 1
        live["events"].append((event_id, name, data))
        live["cond"].notify_all()


def _fresh(demo):
    state = {
        "version": 40,
        "rev": 0,
        "project": demo["project"],
        "instances": demo["instances"],
        "approvals": demo["approvals"],
        "questions": demo["questions"],
        "messages": [],
        "turns": [],
        "side_questions": [],
        "commands": {},
        "turn_seq": 0,
        "team": {"parallel_limit": 4, "return_gather_seconds": 3, "members": []},
    }
    for index, message in enumerate(demo["messages"]):
        message = dict(message)
        # A demo message marked "running" is the one the coordinator is working on now.
        running = message.pop("running", False)
        if message["author"] == "user":
            turn = _new_turn(state, "running" if running else "completed")
            message = {**message, "turn_id": turn["id"], "command_id": f"command-demo-{index}"}
            _add_message(state, message, delivery="accepted" if running else "processed")
        else:
            _add_message(state, message)
    state["version"] = 40
    return state


def _demos(fixture):
    """Every demo conversation as (key, is its project's default, demo), the first one first."""
    first = fixture["project"]
    out = [((first["project_id"], first["conversation_id"]), True, fixture)]
    # The others share the first one's instances and take its project's fields they leave out.
    base = {k: v for k, v in first.items() if k not in ("tasks",)}
    for other in fixture.get("conversations", []):
        project = {**copy.deepcopy(base), **other["project"]}
        demo = {"instances": copy.deepcopy(fixture["instances"]), "approvals": [], "questions": [], **other, "project": project}
        out.append(((project["project_id"], project["conversation_id"]), bool(other.get("default")), demo))
    return out


def _all(req):
    def make():
        demos = _demos(req.fixture("conversation"))
        return {"first": demos[0][0], "items": {key: _fresh(demo) for key, _default, demo in demos}}

    return req.area_state("conversation", make)


def _state(req):
    conversations = _all(req)
    return conversations["items"][getattr(req, "conversation_key", None) or conversations["first"]]


def _next_rev(state):
    state["rev"] += 1
    return str(state["rev"])


def _new_turn(state, turn_state):
    state["turn_seq"] += 1
    turn = {
        "id": f"turn-{state['turn_seq']}",
        "rev": _next_rev(state),
        "order": str(state["turn_seq"]),
        "state": turn_state,
        "role": "coordinator",
        "instance_id": state["project"]["coordinator"]["instance_id"] if state["project"].get("coordinator") else None,
    }
    state["turns"].append(turn)
    return turn


def _add_message(state, message, delivery=None):
    record = {
        "id": f"msg-{len(state['messages']) + 1}",
        "rev": _next_rev(state),
        "kind": "text",
        "recipient": None,
        "target_run": None,
        **message,
    }
    if delivery:
        record["current_delivery"] = {"state": delivery, "turn_id": message.get("turn_id")}
        record["effective_pending"] = delivery == "pending"
    state["messages"].append(record)
    return record


def _touch(record, state):
    record["rev"] = _next_rev(state)


def _running_turn(state):
    return next((t for t in reversed(state["turns"]) if t["state"] == "running"), None)


def _record(state):
    project = state["project"]
    running = _running_turn(state)
    status = project.get("status", "idle")
    if status != "paused":
        status = "running" if running else "idle"
    actions = ["send", "stop", "authorize", "select_coordinator", "edit_executors"]
    actions.append("resume" if status == "paused" else "pause")
    if not project.get("coordinator"):
        actions.remove("send")
    return {
        **copy.deepcopy(project),
        "version": str(state["version"]),
        "status": status,
        "available_actions": actions,
        "current_turn_target": {"turn_id": running["id"]} if running else None,
        "pending_approvals": copy.deepcopy(state["approvals"]),
        "pending_questions": copy.deepcopy(state["questions"]),
        "side_questions": copy.deepcopy(state["side_questions"]),
    }


def _changed(req, state):
    """Moves the version and tells the page (called with the lock held)."""
    state["version"] += 1
    project = state["project"]
    _publish(req, "feed", {"project_id": project["project_id"], "conversation_id": project["conversation_id"], "rev": str(state["rev"])})
    _publish(req, "conversation", {"project_id": project["project_id"], "conversation_id": project["conversation_id"]})


def _body(req):
    try:
        body = req.json()
    except ValueError:
        return None
    return body if isinstance(body, dict) else None


def _finish_turn(req, state, turn_id, text):
    with _lock:
        turn = next((t for t in state["turns"] if t["id"] == turn_id), None)
        if turn is None or turn["state"] != "running":
            return
        turn["state"] = "completed"
        _touch(turn, state)
        for message in state["messages"]:
            if message.get("turn_id") == turn_id and message["author"] == "user":
                message["current_delivery"] = {"state": "processed", "turn_id": turn_id}
                message["effective_pending"] = False
                _touch(message, state)
        _add_message(state, {"author": "tess", "text": text, "turn_id": turn_id})
        state["project"]["authorization"]["used_turns"] += 1
        _changed(req, state)


def _start_turn(req, state, user_message):
    turn = _new_turn(state, "running")
    user_message["turn_id"] = turn["id"]
    user_message["current_delivery"] = {"state": "accepted", "turn_id": turn["id"]}
    user_message["effective_pending"] = False
    _touch(user_message, state)
    ms = req.faults.get("conversation_turn_ms", 4000)
    reply = f"收到：{user_message['text'][:60]}\n\n我会据此调整计划，完成后在这里汇报。"
    timer = threading.Timer(ms / 1000.0, _finish_turn, args=(req, state, turn["id"], reply))
    timer.daemon = True
    timer.start()


def project_record(req):
    state = _state(req)
    with _lock:
        return 200, _record(state)


def feed(req):
    state = _state(req)
    since = (req.query.get("since") or [None])[0] if isinstance(req.query, dict) else None
    with _lock:
        floor = int(since) if since and since.isdigit() else 0
        pick = lambda items: [copy.deepcopy(i) for i in items if int(i["rev"]) > floor]
        return 200, {
            "rev": str(state["rev"]),
            "more": False,
            "history_before": None,
            "messages": pick(state["messages"]),
            "delivery_updates": [],
            "activities": [],
            "turns": pick(state["turns"]),
            "runs": [],
        }


def list_messages(req):
    """The conversation's messages oldest first, 50 a page; `after` is the last id of the page before."""
    state = _state(req)
    after = (req.query.get("after") or [None])[0] if isinstance(req.query, dict) else None
    with _lock:
        items = [copy.deepcopy(m) for m in state["messages"]]
    if after:
        index = next((i for i, m in enumerate(items) if m["id"] == after), None)
        items = items[index + 1:] if index is not None else []
    page = items[:50]
    return 200, {"items": page, "next_after": page[-1]["id"] if len(items) > 50 else None}


def send_message(req):
    state = _state(req)
    body = _body(req)
    if not body or not isinstance(body.get("command_id"), str) or not isinstance(body.get("text"), str):
        return req.error(400, "invalid_request", "请求内容不完整。")
    if req.faults.get("conversation_drop_send") == "before":
        return req.drop_connection()
    with _lock:
        seen = state["commands"].get(body["command_id"])
        if seen is None:
            if req.faults.get("conversation_conflict_once"):
                req.faults["conversation_conflict_once"] = False
                _changed(req, state)
                return req.error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
            if body.get("expected_version") != str(state["version"]):
                return req.error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
            if state["project"].get("status") == "paused":
                return req.error(409, "invalid_transition", "对话已暂停，请先恢复推进。")
            message = _add_message(
                state,
                {"author": "user", "text": body["text"], "command_id": body["command_id"]},
                delivery="pending",
            )
            running = _running_turn(state)
            if running and body.get("timing") == "current":
                message["turn_id"] = running["id"]
                message["current_delivery"] = {"state": "accepted", "turn_id": running["id"]}
            elif not running:
                _start_turn(req, state, message)
            state["commands"][body["command_id"]] = True
            _changed(req, state)
        reply = _record(state)
    if req.faults.get("conversation_drop_send"):
        return req.drop_connection()
    return 200, reply


def control(req):
    state = _state(req)
    body = _body(req) or {}
    action = body.get("action")
    dropped = req.faults.get("conversation_drop_control") or []
    with _lock:
        command_id = body.get("command_id")
        if isinstance(command_id, str) and command_id in state["commands"]:
            # A repeated command is the same command: answered, not applied again.
            reply = _record(state)
            if action in dropped:
                return req.drop_connection()
            return 200, reply
        if body.get("expected_version") != str(state["version"]):
            return req.error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
        if action == "pause":
            state["project"]["status"] = "paused"
        elif action == "resume":
            state["project"]["status"] = "idle"
        elif action == "stop":
            running = _running_turn(state)
            if running:
                running["state"] = "interrupted"
                _touch(running, state)
        else:
            return req.error(400, "invalid_request", "未知的控制动作。")
        if isinstance(command_id, str):
            state["commands"][command_id] = True
        _changed(req, state)
        reply = _record(state)
    if action in dropped:
        return req.drop_connection()
    return 200, reply


def side_question(req):
    state = _state(req)
    body = _body(req) or {}
    question = str(body.get("question", "")).strip()
    if not question:
        return req.error(400, "invalid_request", "旁路提问不能为空。")
    with _lock:
        entry = {
            "id": body.get("command_id"),
            "question": question,
            "answer": "（旁路回答）目前在等待执行者的命令审批，其余步骤按计划进行。",
            "created_at_ms": str(int(time.time() * 1000)),
        }
        if not any(s["id"] == entry["id"] for s in state["side_questions"]):
            state["side_questions"].append(entry)
            _changed(req, state)
        return 200, {"side_question": entry, "project": _record(state)}


def _replayed(req, state, body, fault):
    """The reply to a command carried out before (None for a new one); the fault may drop it."""
    command_id = body.get("command_id")
    if not isinstance(command_id, str) or command_id not in state["commands"]:
        return None
    if req.faults.get(fault) is True:
        return req.drop_connection()
    return 200, _record(state)


def _carried_out(req, state, body, fault, reply):
    """Remembers an applied command and answers it, unless the fault drops the reply."""
    if isinstance(body.get("command_id"), str):
        state["commands"][body["command_id"]] = True
    if req.faults.get(fault) is True:
        return req.drop_connection()
    return 200, reply


def decide(req):
    state = _state(req)
    approval_id = unquote(req.match.group(1))
    body = _body(req) or {}
    if req.faults.get("conversation_drop_decide") == "before":
        return req.drop_connection()
    with _lock:
        replay = _replayed(req, state, body, "conversation_drop_decide")
        if replay is not None:
            return replay
        approval = next((a for a in state["approvals"] if a["id"] == approval_id), None)
        if approval is None:
            return req.error(404, "approval_not_found", "此请求已不再等待批准。")
        decision = body.get("decision")
        if decision == "allow":
            if req.faults.get("conversation_config_change_once"):
                req.faults["conversation_config_change_once"] = False
                preview = approval.setdefault("execution_preview", {"available": True, "blockers": []})
                preview["expected_configuration"] = {"revision": str(int(preview.get("expected_configuration", {}).get("revision", "1")) + 1)}
                _changed(req, state)
                return req.error(409, "configuration_changed", "执行配置已变化，请核对后再批准。")
            expected = (approval.get("execution_preview") or {}).get("expected_configuration")
            if expected is not None and body.get("expected_configuration") != expected:
                return req.error(409, "configuration_confirmation_required", "请确认最新的执行配置。")
        elif decision == "deny":
            reason = body.get("reason")
            if reason is not None and (not isinstance(reason, str) or len(reason) > 2000 or "\n" in reason):
                return req.error(400, "invalid_reason", "拒绝理由格式不正确。")
        else:
            return req.error(400, "invalid_request", "未知的决定。")
        state["approvals"].remove(approval)
        _add_message(state, {"author": "tess", "kind": "status", "text": f"{'已批准' if decision == 'allow' else '已拒绝'}：{approval.get('summary', '')}"})
        _changed(req, state)
        return _carried_out(req, state, body, "conversation_drop_decide", _record(state))


def answer(req):
    state = _state(req)
    question_id = unquote(req.match.group(1))
    body = _body(req) or {}
    if req.faults.get("conversation_drop_answer") == "before":
        return req.drop_connection()
    with _lock:
        replay = _replayed(req, state, body, "conversation_drop_answer")
        if replay is not None:
            return replay
        question = next((q for q in state["questions"] if q["id"] == question_id), None)
        if question is None:
            return req.error(404, "question_not_found", "此问题已不再等待答复。")
        if body.get("cancel") is True:
            question["closed_reason"] = "cancelled"
        else:
            text = str(body.get("text", "")).strip()
            if not text:
                return req.error(400, "invalid_request", "答复不能为空。")
            question["answer"] = text
        state["questions"].remove(question)
        _changed(req, state)
        return _carried_out(req, state, body, "conversation_drop_answer", _record(state))


def select_coordinator(req):
    state = _state(req)
    body = _body(req) or {}
    with _lock:
        if body.get("expected_version") != str(state["version"]):
            return req.error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
        instance_id = body.get("instance_id")
        if instance_id is None:
            state["project"]["coordinator"] = None
        else:
            instance = next((i for i in state["instances"] if i["id"] == instance_id), None)
            if instance is None or not instance.get("available"):
                return req.error(409, "instance_unavailable", "这个 Agent 当前不可用。")
            state["project"]["coordinator"] = {"instance_id": instance["id"], "label": instance["label"], "runtime": instance["runtime"]}
        state["project"]["mode"] = body.get("mode", "automatic")
        state["project"]["executor_ids"] = body.get("executor_ids", [])
        _changed(req, state)
        return 200, _record(state)


def preview_coordinator(req):
    state = _state(req)
    body = _body(req) or {}
    with _lock:
        current = (state["project"].get("coordinator") or {}).get("instance_id")
        handoff = bool(current and body.get("instance_id") and body.get("instance_id") != current)
        return 200, {
            "requires_handoff": handoff,
            "blockers": [],
            "preview_id": f"preview-{state['version']}",
            "summary": "新主控会读取当前对话的摘要和未完成任务。" if handoff else "",
        }


def authorize(req):
    state = _state(req)
    body = _body(req) or {}
    with _lock:
        if body.get("expected_version") != str(state["version"]):
            return req.error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
        auth = state["project"]["authorization"]
        auth["native_config"] = bool(body.get("allow_native_config"))
        auth["model_calls"] = bool(body.get("allow_model_calls"))
        auth["max_turns"] = int(body.get("max_turns") or 0)
        state["project"]["reported_budget"] = {**(body.get("reported_budget") or {}), "blockers": []}
        _changed(req, state)
        return 200, _record(state)


def rename(req):
    state = _state(req)
    body = _body(req) or {}
    name = str(body.get("name", "")).strip()
    if not name:
        return req.error(400, "invalid_request", "名称不能为空。")
    if req.faults.get("conversation_drop_rename") == "before":
        return req.drop_connection()
    with _lock:
        state["project"]["conversation_name"] = name[:120]
        # The workbench's project list names the same conversation.
        for project in (req.state.get("workbench") or {}).get("projects", []):
            for conversation in project.get("conversations", []):
                if conversation.get("conversation_id") == state["project"]["conversation_id"]:
                    conversation["name"] = name[:120]
        _changed(req, state)
    if req.faults.get("conversation_drop_rename"):
        return req.drop_connection()
    return 200, {"name": state["project"]["conversation_name"]}


def instances(req):
    state = _state(req)
    with _lock:
        return 200, {"items": copy.deepcopy(state["instances"])}


def team(req):
    state = _state(req)
    with _lock:
        return 200, copy.deepcopy(state["team"])


def assemble(req):
    state = _state(req)
    with _lock:
        _changed(req, state)
        return 200, {"team": copy.deepcopy(state["team"]), "version": str(state["version"]), "added": []}


def team_setting(req):
    state = _state(req)
    body = _body(req) or {}
    setting = req.match.group(1)
    with _lock:
        if setting == "parallel-limit":
            state["team"]["parallel_limit"] = body.get("limit") or 4
        elif setting == "return-gather":
            seconds = body.get("seconds")
            state["team"]["return_gather_seconds"] = 3 if seconds is None else seconds
        return 200, {"team": copy.deepcopy(state["team"])}


def enable_runtime(req):
    state = _state(req)
    body = _body(req) or {}
    runtime = str(body.get("runtime") or "").strip()
    if not runtime:
        return req.error(400, "invalid_request", "请选择要启用的运行时。")
    with _lock:
        instance = next((i for i in state["instances"] if i["runtime"] == runtime), None)
        if instance is None:
            instance = {"id": f"inst-{runtime}", "label": runtime.capitalize(), "runtime": runtime, "available": True, "role": "executor", "modes": ["automatic"]}
            state["instances"].append(instance)
            _changed(req, state)
        return 200, {"instance": copy.deepcopy(instance), "project": _record(state)}


def native_profile(req):
    return 200, {"configured": True, "selection": {"runtime": "claude", "source": {"kind": "direct_local"}}, "capabilities": {"automatic": True, "fine": True}}


def resolve(req):
    conversation_id = unquote(req.match.group(1))
    if conversation_id != "ts-c-a1b2c3d4e5f6":
        return req.error(404, "conversation_not_found", "没有找到这个对话。")
    return 200, {
        "conversation_id": conversation_id,
        "title": "交叉匹配半径讨论",
        "project": {"name": "星图分析"},
        "coordinator": {"label": "Claude Code"},
        "excerpt": [{"author": "user", "text": "匹配半径用 1.5 角秒够吗？"}, {"author": "tess", "text": "对这批数据够用，重复源比例降到 0.3%。"}],
    }


def add_approval(req):
    state = _state(req)
    body = _body(req) or {}
    with _lock:
        demo = req.fixture("conversation")["approvals"][0]
        approval = {**demo, "id": f"approval-{len(state['approvals']) + 100}", **body}
        state["approvals"].append(approval)
        _changed(req, state)
        return 200, approval


def add_question(req):
    state = _state(req)
    body = _body(req) or {}
    with _lock:
        demo = req.fixture("conversation")["questions"][0]
        question = {**demo, "id": f"question-{len(state['questions']) + 100}", **body}
        state["questions"].append(question)
        _changed(req, state)
        return 200, question


def add_reply(req):
    state = _state(req)
    body = _body(req) or {}
    with _lock:
        message = _add_message(state, {"author": "tess", "text": str(body.get("text") or "")})
        _changed(req, state)
        return 200, message


def reset(req):
    conversations = _all(req)
    with _lock:
        for key, _default, demo in _demos(req.fixture("conversation")):
            state = conversations["items"][key]
            state.clear()
            state.update(_fresh(demo))
            _changed(req, state)
        return 200, {"version": str(_state(req)["version"])}


def register(router):
    routes = [
        ("GET", "", project_record),
        ("GET", r"/feed", feed),
        ("GET", r"/messages", list_messages),
        ("POST", r"/messages", send_message),
        ("POST", r"/control", control),
        ("POST", r"/side-questions", side_question),
        ("POST", r"/approvals/([^/]+)", decide),
        ("POST", r"/questions/([^/]+)/answer", answer),
        ("POST", r"/coordinator", select_coordinator),
        ("POST", r"/coordinator/preview", preview_coordinator),
        ("POST", r"/authorize", authorize),
        ("GET", r"/instances", instances),
        ("GET", r"/team", team),
        ("POST", r"/team/assemble", assemble),
        ("PUT", r"/team/(parallel-limit|return-gather)", team_setting),
        ("POST", r"/team/enable", enable_runtime),
        ("GET", r"/instances/[^/]+/profile", native_profile),
    ]

    def bound(handler, key):
        def run(req):
            req.conversation_key = key
            return handler(req)

        return run

    for key, default, _demo in _demos(router.fixture("conversation")):
        project_id, conversation_id = key
        base = rf"/api/v1/projects/{project_id}"
        # The project's own path stands for its default conversation.
        scoped = rf"{base}(?:/conversations/{conversation_id})?" if default else rf"{base}/conversations/{conversation_id}"
        for method, suffix, handler in routes:
            router.add(method, scoped + suffix, bound(handler, key))
        router.add("POST", rf"{base}/conversations/{conversation_id}/rename", bound(rename, key))
    router.add("GET", r"/api/v1/conversations/resolve/([^/?]+)", resolve)
    router.add("POST", r"/api/v1/_standin/conversation/approval", add_approval)
    router.add("POST", r"/api/v1/_standin/conversation/reply", add_reply)
    router.add("POST", r"/api/v1/_standin/conversation/question", add_question)
    router.add("POST", r"/api/v1/_standin/conversation/reset", reset)
