"""Stand-in routes for the page's service client checks.

One project "P" with one conversation "C": the project record (also under the
conversation), its messages and a message send that can drop the connection
without replying. A catch-all answers unknown /api/v1 paths 404 in the
service's error envelope.

Faults (the stand-in's fault file):
  api_drop_messages: true    message sends lose their connection until turned
                             off with PUT /api/v1/_standin/api/faults
                             {"drop_messages": false}
"""

import io
import socket
import sys
import threading

PROJECT = "P"
CONVERSATION = "C"
_lock = threading.Lock()


def _state(req):
    with _lock:
        state = req.state.setdefault("api", None)
        if state is None:
            state = {
                "version": 1,
                "messages": [],
                "drop_messages": bool(req.faults.get("api_drop_messages")),
            }
            req.state["api"] = state
        return state


def _record(state):
    return {
        "project_id": PROJECT,
        "conversation_id": CONVERSATION,
        "conversation_name": "对话 C",
        "name": "项目 P",
        "workspace": "/workspace/P",
        "version": str(state["version"]),
        "available_actions": ["send"],
    }


def _error(status, code, message):
    return status, {"error": {"code": code, "message": message}}


def _drop_connection():
    """Closes the client's connection without a reply.

    The stand-in hands plugins no socket, so this finds the request handler on
    the call stack; whatever reply the stand-in then writes goes to a sink.
    """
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


def project(req):
    return 200, _record(_state(req))


def messages(req):
    state = _state(req)
    with _lock:
        items = list(state["messages"])
    return 200, {"items": items, "next_after": None}


def send_message(req):
    state = _state(req)
    if state["drop_messages"]:
        _drop_connection()
        return 200, {}
    try:
        body = req.json()
    except ValueError:
        body = None
    if not isinstance(body, dict) or not isinstance(body.get("command_id"), str) or not isinstance(body.get("text"), str):
        return _error(400, "invalid_request", "请求内容不完整。")
    with _lock:
        seen = next((m for m in state["messages"] if m["command_id"] == body["command_id"]), None)
        if seen is None:
            if body.get("expected_version") != str(state["version"]):
                return _error(409, "version_conflict", "项目状态已变化，请刷新后重试。")
            state["version"] += 1
            state["messages"].append(
                {"id": f"m{len(state['messages']) + 1}", "command_id": body["command_id"], "text": body["text"]}
            )
        return 200, _record(state)


def set_faults(req):
    state = _state(req)
    body = req.json() or {}
    with _lock:
        if "drop_messages" in body:
            state["drop_messages"] = bool(body["drop_messages"])
    return 200, {"drop_messages": state["drop_messages"]}


def not_found(req):
    return _error(404, "not_found", "没有找到这个接口。")


def register(router):
    project_paths = [rf"/api/v1/projects/{PROJECT}", rf"/api/v1/projects/{PROJECT}/conversations/{CONVERSATION}"]
    for path in project_paths:
        router.add("GET", path, project)
        router.add("GET", path + "/messages", messages)
        router.add("POST", path + "/messages", send_message)
    router.add("PUT", r"/api/v1/_standin/api/faults", set_faults)

    # Unknown /api/v1 paths answer in the error envelope. Routes are matched in
    # the order plugins add them, so the fallback wraps the lookup instead of
    # adding a route that would shadow later plugins.
    original_find = router.find

    def find(method, path):
        handler, found = original_find(method, path)
        if handler is None and not found and path.startswith("/api/v1/"):
            return not_found, None
        return handler, found

    router.find = find
