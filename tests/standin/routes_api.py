"""Stand-in routes for the page's service client checks.

One project with one conversation (demo data in fixtures/api.json: project
"P", conversation "C"): the project record (also under the conversation), its
messages and a message send that can drop the connection without replying.

Faults (the stand-in's fault file, or PUT /api/v1/_standin/faults):
  api_drop_messages: true    message sends lose their connection
"""

import threading

_lock = threading.Lock()


def _state(req):
    def make():
        demo = req.fixture("api")
        return {"version": 1, "project": demo["project"], "messages": demo["messages"]}

    return req.area_state("api", make)


def _record(state):
    return {**state["project"], "version": str(state["version"])}


def project(req):
    state = _state(req)
    with _lock:
        return 200, _record(state)


def messages(req):
    state = _state(req)
    with _lock:
        items = list(state["messages"])
    return 200, {"items": items, "next_after": None}


def send_message(req):
    state = _state(req)
    if req.faults.get("api_drop_messages"):
        return req.drop_connection()
    try:
        body = req.json()
    except ValueError:
        body = None
    if not isinstance(body, dict) or not isinstance(body.get("command_id"), str) or not isinstance(body.get("text"), str):
        return req.error(400, "invalid_request", "请求内容不完整。")
    with _lock:
        seen = next((m for m in state["messages"] if m["command_id"] == body["command_id"]), None)
        if seen is None:
            if body.get("expected_version") != str(state["version"]):
                return req.error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
            state["version"] += 1
            state["messages"].append(
                {"id": f"m{len(state['messages']) + 1}", "command_id": body["command_id"], "text": body["text"]}
            )
        return 200, _record(state)


def register(router):
    demo = router.fixture("api")["project"]
    project_path = rf"/api/v1/projects/{demo['project_id']}"
    for path in (project_path, rf"{project_path}/conversations/{demo['conversation_id']}"):
        router.add("GET", path, project)
        router.add("GET", path + "/messages", messages)
        router.add("POST", path + "/messages", send_message)
