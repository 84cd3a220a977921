"""Stand-in routes for the built-in browser of a conversation: its state, tabs,
navigation, viewport, input (recorded for the checks), control mode, page
dialogs, element picking, screenshots, diagnostics, the agents' action trail
and the event stream, which sends the state, a few frames of a drawn page and
an agent action, then keeps the connection alive.

Frames are 640 × 400 PNG pictures of a page whose CSS size is 1280 × 800.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  browser_unavailable: true     no local browser was found
  browser_policy_denied: true   navigation answers 403 browser_policy_denied
  browser_stream_refused: true  the stream answers 401
"""

import base64
import json
import struct
import time
import zlib

SCOPE = r"/api/v1/projects/([^/]+)(?:/conversations/([^/]+))?/browser"
WIDTH, HEIGHT = 640, 400
KEEPALIVE_SECONDS = 10


def _png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def _page_picture(accent):
    """A light page with a header bar, a card and a button in the accent colour."""
    background, bar, card = (248, 249, 251), (34, 48, 74), (255, 255, 255)
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            if y < 40:
                colour = bar
            elif 80 <= y < 300 and 60 <= x < 580:
                colour = accent if (240 <= y < 270 and 80 <= x < 200) else card
            else:
                colour = background
            row += bytes(colour)
        rows.append(row)
    return base64.b64encode(_png(rows)).decode("ascii")


def _state(req):
    def make():
        return {
            "available": True,
            "running": True,
            "control_mode": "shared",
            "active_tab_id": "tab-1",
            "tabs": [
                {"id": "tab-1", "title": "实验看板", "url": "http://localhost:5173/", "loading": False},
                {"id": "tab-2", "title": "arXiv", "url": "https://arxiv.org/", "loading": False, "agent_label": "研究员"},
            ],
            "dialog": None,
            "inputs": [],
            "frames": [_page_picture((61, 111, 219)), _page_picture((46, 160, 103))],
            "actions": [
                {"tab_id": "tab-1", "actor_label": "研究员", "tool": "click", "summary": "点击「运行实验」",
                 "phase": "done", "rect": {"x": 160, "y": 480, "width": 240, "height": 60},
                 "timestamp_ms": int(time.time() * 1000) - 60000, "updated_at_ms": int(time.time() * 1000) - 59000},
            ],
            "console": [
                {"id": "c1", "tab_id": "tab-1", "level": "error", "text": "TypeError: chart is undefined", "source": "javascript",
                 "url": "http://localhost:5173/src/chart.ts", "line": 42},
                {"id": "c2", "tab_id": "tab-1", "level": "warning", "text": "图表字体加载较慢", "source": "javascript", "url": "", "line": None},
                {"id": "c3", "tab_id": "tab-1", "level": "log", "text": "dashboard ready", "source": "console", "url": "", "line": None},
            ],
            "network": [
                {"id": "n1", "tab_id": "tab-1", "method": "GET", "url": "http://localhost:5173/api/runs", "path": "/api/runs", "status": 200},
                {"id": "n2", "tab_id": "tab-1", "method": "POST", "url": "http://localhost:5173/api/run", "path": "/api/run", "status": 500},
            ],
        }

    return req.area_state("browser", make)


def _public(state, req):
    out = {k: state[k] for k in ("available", "running", "control_mode", "active_tab_id", "tabs", "dialog")}
    if req.faults.get("browser_unavailable"):
        out.update({"available": False, "running": False, "tabs": [], "active_tab_id": None})
    return out


def _frame(state, tab_id, seq, session):
    index = 0 if tab_id == "tab-1" else 1
    return {"tab_id": tab_id, "seq": seq, "session_id": session, "image": state["frames"][index], "format": "png",
            "width": WIDTH, "height": HEIGHT, "device_width": 1280, "device_height": 800}


def _event(name, data, event_id=None):
    head = f"event: {name}\n" + (f"id: {event_id}\n" if event_id else "")
    return head + f"data: {json.dumps(data, ensure_ascii=False)}\n\n"


def register(router):
    def status(req):
        return _public(_state(req), req)

    def stream(req):
        if req.faults.get("browser_stream_refused"):
            return req.error(401, "authentication_required", "连接密钥已失效。")
        state = _state(req)
        ending = req.service.ending

        def chunks():
            yield _event("state", _public(state, req), "s1")
            for seq in (1, 2, 3):
                for tab in state["tabs"]:
                    yield _event("frame", _frame(state, tab["id"], seq, "session-1"), f"f{seq}")
            now = int(time.time() * 1000)
            yield _event("agent_action", {"tab_id": "tab-1", "actor_label": "研究员", "tool": "type", "summary": "填写筛选条件",
                                          "phase": "running", "rect": {"x": 160, "y": 200, "width": 560, "height": 80},
                                          "timestamp_ms": now, "updated_at_ms": now})
            yield _event("status", _public(state, req))
            while not ending.wait(KEEPALIVE_SECONDS):
                yield ": keepalive\n\n"

        return req.stream(chunks(), "text/event-stream")

    def create_tab(req):
        state = _state(req)
        body = req.json() or {}
        tab_id = f"tab-{len(state['tabs']) + 1}"
        state["tabs"].append({"id": tab_id, "title": "新标签页", "url": body.get("url") or "about:blank", "loading": False})
        state["active_tab_id"] = tab_id
        return _public(state, req)

    def select_tab(req):
        state = _state(req)
        state["active_tab_id"] = req.match.group(3)
        return _public(state, req)

    def close_tab(req):
        state = _state(req)
        state["tabs"] = [t for t in state["tabs"] if t["id"] != req.match.group(3)]
        if state["active_tab_id"] == req.match.group(3):
            state["active_tab_id"] = state["tabs"][0]["id"] if state["tabs"] else None
        return _public(state, req)

    def navigate(req):
        if req.faults.get("browser_policy_denied"):
            return req.error(403, "browser_policy_denied", "该地址被浏览器策略拒绝。")
        state = _state(req)
        body = req.json() or {}
        for tab in state["tabs"]:
            if tab["id"] == body.get("tab_id"):
                tab["url"] = body.get("url")
                tab["title"] = body.get("url")
        return _public(state, req)

    def record(req):
        state = _state(req)
        body = req.json() or {}
        state["inputs"].append(body)
        return {"ok": True}

    def control(req):
        state = _state(req)
        state["control_mode"] = (req.json() or {}).get("control_mode", "shared")
        return {"control_mode": state["control_mode"]}

    def dialog(req):
        _state(req)["dialog"] = None
        return {"ok": True}

    def pick(req):
        body = req.json() or {}
        return {"element": {"selector": "main > section.card > button.run", "tag": "BUTTON", "text": "运行实验",
                            "rect": {"x": 160, "y": 480, "width": 240, "height": 60},
                            "page_title": "实验看板", "url": "http://localhost:5173/"},
                "x": body.get("x"), "y": body.get("y")}

    def screenshot(req):
        return {"saved_to_attachments": True,
                "attachment": {"id": f"att-{int(time.time())}", "name": "browser-screenshot.png", "kind": "image"}}

    def diagnostics(req):
        state = _state(req)
        kind = (req.query.get("kind") or [""])[0]
        if (req.query.get("clear") or [""])[0] == "true":
            if kind in ("", "console"):
                state["console"] = []
            if kind in ("", "network"):
                state["network"] = []
            return {"console": [], "network": []}
        return {"console": state["console"], "network": state["network"]}

    def actions(req):
        return {"actions": _state(req)["actions"]}

    def clear_actions(req):
        _state(req)["actions"] = []
        return {"cleared": True}

    def shutdown(req):
        state = _state(req)
        state.update({"running": False, "tabs": [], "active_tab_id": None})
        return _public(state, req)

    def environment(req):
        return {"available": not req.faults.get("browser_unavailable"), "browser": "chromium"}

    router.add("GET", SCOPE + r"/status", status)
    router.add("GET", SCOPE + r"/stream", stream)
    router.add("POST", SCOPE + r"/tabs", create_tab)
    router.add("POST", SCOPE + r"/tabs/([^/]+)/select", select_tab)
    router.add("DELETE", SCOPE + r"/tabs/([^/]+)", close_tab)
    router.add("POST", SCOPE + r"/tabs/([^/]+)/frame-ack", lambda req: {"ok": True})
    router.add("POST", SCOPE + r"/navigate", navigate)
    router.add("POST", SCOPE + r"/history", lambda req: {"ok": True})
    router.add("POST", SCOPE + r"/viewport", lambda req: {"ok": True})
    router.add("POST", SCOPE + r"/input", record)
    router.add("POST", SCOPE + r"/control", control)
    router.add("POST", SCOPE + r"/dialog", dialog)
    router.add("POST", SCOPE + r"/pick", pick)
    router.add("POST", SCOPE + r"/screenshot", screenshot)
    router.add("GET", SCOPE + r"/diagnostics", diagnostics)
    router.add("GET", SCOPE + r"/actions", actions)
    router.add("DELETE", SCOPE + r"/actions", clear_actions)
    router.add("POST", SCOPE + r"/shutdown", shutdown)
    router.add("GET", r"/api/v1/browser/environment", environment)
