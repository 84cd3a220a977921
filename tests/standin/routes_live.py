"""Live updates and interface drafts of the stand-in service.

- GET /api/v1/events: the service-wide event stream. Events are kept in order
  with increasing ids; a reconnection with Last-Event-ID gets the ones it
  missed. A comment line goes out every 10 s so idle streams stay open.
- POST /api/v1/_standin/live/emit {"event": name, "data": {...}}: a test hook
  that publishes one event. A "feed" event without "rev" advances the feed
  revision of its project and conversation and carries the new one.
- GET /api/v1/projects/P[/conversations/C]/feed: one page at the current
  revision, without records.
- GET and PUT /api/v1/projects/P[/conversations/C]/ui-drafts: drafts per
  conversation with optimistic versions. Fault "ui_drafts_reply": "minimal"
  answers a save with only kind, key and write_id.
"""

import json
import threading
import time
from urllib.parse import unquote

SCOPED = r"/api/v1/projects/([^/]+)(?:/conversations/([^/]+))?"
KEEPALIVE_SECONDS = 10


def _live(req):
    return req.area_state(
        "live",
        lambda: {"cond": threading.Condition(), "events": [], "next_id": 1, "feed_revs": {}, "drafts": {}},
    )


def _scope(req):
    project = unquote(req.match.group(1))
    conversation = req.match.group(2)
    return project, unquote(conversation) if conversation else "default"


def _publish(live, name, data):
    with live["cond"]:
        event_id = live["next_id"]
        live["next_id"] += 1
        live["events"].append((event_id, name, data))
        live["cond"].notify_all()
    return event_id


def _events_stream(req, live, after):
    ending = req.service.ending
    yield ": connected\n\n"
    position = after
    while not ending.is_set():
        with live["cond"]:
            pending = [e for e in live["events"] if e[0] > position]
            if not pending:
                live["cond"].wait(KEEPALIVE_SECONDS)
                pending = [e for e in live["events"] if e[0] > position]
        if not pending:
            yield ": keepalive\n\n"
            continue
        out = []
        for event_id, name, data in pending:
            position = event_id
            out.append(f"event: {name}\nid: {event_id}\ndata: {json.dumps(data, ensure_ascii=False)}\n\n")
        yield "".join(out)


def events(req):
    live = _live(req)
    last = req.headers.get("Last-Event-ID") or ""
    after = int(last) if last.isdigit() else live["next_id"] - 1
    return req.stream(_events_stream(req, live, after), "text/event-stream")


def emit(req):
    live = _live(req)
    try:
        body = req.json()
    except ValueError:
        return req.error(400, "invalid_json", "请求内容不是 JSON。")
    if not isinstance(body, dict) or not isinstance(body.get("event"), str):
        return req.error(400, "invalid_request", "缺少事件名。")
    data = body.get("data") if isinstance(body.get("data"), dict) else {}
    if body["event"] == "feed" and "rev" not in data:
        key = (str(data.get("project_id")), str(data.get("conversation_id") or "default"))
        with live["cond"]:
            live["feed_revs"][key] = live["feed_revs"].get(key, 1) + 1
            data = {**data, "rev": str(live["feed_revs"][key])}
    event_id = _publish(live, body["event"], data)
    return 200, {"id": str(event_id), "data": data}


def feed(req):
    live = _live(req)
    project, conversation = _scope(req)
    with live["cond"]:
        rev = live["feed_revs"].get((project, conversation), 1)
    return 200, {
        "rev": str(rev),
        "more": False,
        "history_before": None,
        "messages": [],
        "delivery_updates": [],
        "activities": [],
        "turns": [],
        "runs": [],
    }


def list_drafts(req):
    live = _live(req)
    project, conversation = _scope(req)
    with live["cond"]:
        items = [dict(record) for (p, c, _k, _key), record in sorted(live["drafts"].items()) if p == project and c == conversation]
    return 200, {"project_id": project, "conversation_id": conversation, "items": items}


def save_draft(req):
    live = _live(req)
    project, conversation = _scope(req)
    try:
        body = req.json()
    except ValueError:
        return req.error(400, "invalid_json", "请求内容不是 JSON。")
    if not isinstance(body, dict):
        return req.error(400, "invalid_request", "草稿请求格式不正确。")
    kind, key = body.get("kind"), body.get("key")
    expected, write_id = body.get("expected_version"), body.get("write_id")
    if not all(isinstance(v, str) for v in (kind, key, expected, write_id)) or not expected.isdigit():
        return req.error(400, "invalid_request", "草稿请求格式不正确。")
    if not write_id.startswith("draft-write-"):
        return req.error(400, "invalid_request", "草稿写入编号不正确。")
    slot = (project, conversation, kind, key)
    with live["cond"]:
        current = live["drafts"].get(slot)
        version = current["version"] if current else "0"
        if current and current["write_id"] == write_id:
            record = current
        elif expected != version:
            return req.error(409, "draft_version_conflict", "草稿已在其他窗口更新。")
        else:
            record = {
                "kind": kind,
                "key": key,
                "version": str(int(version) + 1),
                "write_id": write_id,
                "updated_at_ms": str(int(time.time() * 1000)),
                "value": body.get("value"),
            }
            live["drafts"][slot] = record
    if req.faults.get("ui_drafts_reply") == "minimal":
        draft = {"kind": kind, "key": key, "write_id": write_id}
    else:
        draft = dict(record)
    return 200, {"project_id": project, "conversation_id": conversation, "draft": draft}


def register(router):
    router.add("GET", r"/api/v1/events", events)
    router.add("POST", r"/api/v1/_standin/live/emit", emit)
    router.add("GET", SCOPED + r"/feed", feed)
    router.add("GET", SCOPED + r"/ui-drafts", list_drafts)
    router.add("PUT", SCOPED + r"/ui-drafts", save_draft)
