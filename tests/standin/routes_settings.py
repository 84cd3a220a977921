"""Stand-in routes for settings: the application update (check, download
with progress, install), and the built-in browser environment.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  settings_no_update: true      checks find nothing newer
  settings_check_fails: true    a check answers 502
  settings_drop_install: true   an install launches the installer, then its
                                connection is dropped
"""

import time

NOTES = """## 新功能
- 更快的启动：首屏只加载工作台框架
- 任务中心支持逐项验收

修复了若干问题，详见 [发布说明](https://example.com/releases/0.3.0) 或 [本地页面](file:///etc/passwd)。"""


def _state(req):
    return req.area_state("settings", lambda: {"download_started": None, "installing": False})


def _view(req, status):
    state = _state(req)
    view = {
        "current_version": "0.2.13",
        "status": status,
        "latest_version": "0.3.0" if status == "available" else "0.2.13",
        "release_notes": NOTES if status == "available" else "",
        "release_date": "2026-12-01T00:00:00Z",
        "configured": True,
        "checked_at_ms": int(time.time() * 1000),
        "error": None,
        "can_in_app_install": True,
        "install_action": "installer",
        "changelog": [
            {"version": "0.3.0", "title": "任务中心逐项验收", "date": "2026-12-01", "notes": "- 任务中心支持逐项验收"},
            {"version": "0.2.13", "title": "稳定性修复", "date": "2026-11-12", "notes": "- 修复了若干问题"},
        ] if status == "available" else [],
        "download": None,
    }
    started = state["download_started"]
    if started is not None:
        elapsed = time.time() - started
        if elapsed < 2:
            view["download"] = {"phase": "downloading", "progress_percent": int(elapsed * 50), "downloaded_bytes": int(elapsed * 4_000_000)}
        else:
            view["download"] = {"phase": "installing" if state["installing"] else "ready", "progress_percent": 100,
                                "verified_sha256": "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90"}
    return view


def register(router):
    def current(req):
        return _view(req, "idle")

    def check(req):
        if req.faults.get("settings_check_fails"):
            return req.error(502, "update_check_failed", "无法连接更新服务器。")
        return _view(req, "up_to_date" if req.faults.get("settings_no_update") else "available")

    def download(req):
        _state(req)["download_started"] = time.time()
        return _view(req, "available")

    def install(req):
        _state(req)["installing"] = True
        if req.faults.get("settings_drop_install"):
            return req.drop_connection()
        return {"launched": True}

    def environment(req):
        return {"found": True, "executable": "/usr/bin/chromium", "custom_path": False, "allowed_origins_configured": False, "tool_count": 12}

    router.add("GET", r"/api/v1/app/update", current)
    router.add("POST", r"/api/v1/app/update/check", check)
    router.add("POST", r"/api/v1/app/update/download", download)
    router.add("POST", r"/api/v1/app/update/install", install)
    router.add("GET", r"/api/v1/browser/environment", environment)
