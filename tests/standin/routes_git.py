"""Stand-in routes for the workspace's Git state and its snapshots: status
(also read by the status bar), history, diffs, stage, commit and push with the
expected head, and the snapshot timeline with a restore guarded by the
preview's revision and workspace fingerprint. Demo data: fixtures/git.json
(demo-atlas is a repository, demo-lumen a plain folder; times are minutes
before the stand-in started).

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  git_commit_error: "<code>"     a commit is refused with 409 and that code
  git_push_error: "<code>"       a push is refused with 409 and that code
  git_stage_error: "<code>"      staging is refused with 409 and that code
  git_drop_commit: true          a commit is carried out, then its connection
                                 is dropped; a resend with the same command id
                                 is dropped too, one without meets the
                                 expected head (409 git_head_changed)
  git_fail_status: true          the status answers 500
  git_fail_log: true             the history answers 500
  git_status_delay_ms: N         the status is held back N ms
  time_travel_fail_list: true    the snapshot list answers 500
  time_travel_changed: true      the workspace moves on after each preview, so
                                 a restore from it is refused as stale
The status also honours workbench_401, as the other workbench routes do.
"""

import copy
import hashlib
import threading
import time

P = r"/api/v1/projects/([A-Za-z0-9_-]+)"
_lock = threading.Lock()


def _ms(minutes_ago):
    return int((time.time() - minutes_ago * 60) * 1000)


def _state(req):
    def make():
        demo = req.fixture("git")["projects"]
        for project in demo.values():
            for commit in project["commits"]:
                commit["timestamp_ms"] = _ms(commit.pop("minutes_ago", 0))
            for entry in project["time_travel"]["entries"]:
                entry["created_at_ms"] = _ms(entry.pop("minutes_ago", 0))
            project["time_travel"]["next"] = 1
            project["commit_commands"] = {}
        return demo

    return req.area_state("git", make)


def _project(req):
    return _state(req).get(req.match.group(1))


def _missing(req):
    return req.error(404, "project_not_found", "项目不存在或已被移除。")


def _in_project(handler):
    """Answers 404 for an unknown project, else runs handler(req, project)."""

    def run(req):
        project = _project(req)
        if project is None:
            return _missing(req)
        return handler(req, project)

    return run


def _on_snapshot(field):
    """Runs handler(req, body, travel, entry) under the lock for the snapshot
    the body names in `field`, answering 404 for an unknown project or snapshot."""

    def wrap(handler):
        @_in_project
        def run(req, project):
            body = req.json() or {}
            with _lock:
                travel = project["time_travel"]
                entry = next((e for e in travel["entries"] if e["id"] == body.get(field)), None)
                if entry is None:
                    return req.error(404, "snapshot_not_found", "快照不存在。")
                return handler(req, body, travel, entry)

        return run

    return wrap


def _status_record(project):
    status = copy.deepcopy(project["status"])
    files = status.get("files", [])
    status["staged_count"] = sum(1 for f in files if (f.get("staged") or "").strip())
    status["untracked_count"] = sum(1 for f in files if f.get("untracked"))
    status["dirty_count"] = sum(1 for f in files if not f.get("untracked"))
    return status


def _refusal(req, fault):
    code = req.faults.get(fault)
    if not code:
        return None
    messages = {
        "git_head_changed": "HEAD 已变化。",
        "git_conflict": "仓库存在未解决的冲突。",
        "git_detached_head": "当前处于分离 HEAD。",
        "git_remote_unavailable": "没有可用的远端。",
    }
    return req.error(409, code, messages.get(code, "Git 操作被拒绝。"))


def register(router):
    def status(req):
        if req.faults.get("workbench_401"):
            return req.error(401, "unauthorized", "缺少或无效的访问凭据。")
        req.delay(req.faults.get("git_status_delay_ms", 0))
        project = _project(req)
        if project is None:
            return _missing(req)
        if req.faults.get("git_fail_status"):
            return req.error(500, "git_unavailable", "Git 状态暂时无法读取。")
        with _lock:
            return _status_record(project)

    @_in_project
    def log(req, project):
        if req.faults.get("git_fail_log"):
            return req.error(500, "git_unavailable", "提交历史暂时无法读取。")
        raw = (req.query.get("limit") or ["20"])[0]
        limit = int(raw) if raw.isdigit() and int(raw) > 0 else 20
        with _lock:
            commits = copy.deepcopy(project["commits"])
        return {"commits": commits[:limit], "has_more": len(commits) > limit}

    @_in_project
    def diff(req, project):
        path = (req.query.get("path") or [""])[0]
        oid = (req.query.get("oid") or [""])[0]
        table = project["commit_diffs"] if oid else project["diffs"]
        found = table.get(path)
        if isinstance(found, dict):
            return {"diff": "", "binary": bool(found.get("binary")), "truncated": False}
        return {"diff": found or "", "binary": False, "truncated": False}

    @_in_project
    def stage(req, project):
        refused = _refusal(req, "git_stage_error")
        if refused:
            return refused
        body = req.json() or {}
        action = body.get("action")
        paths = body.get("paths")
        if action not in ("stage", "unstage") or not isinstance(paths, list):
            return req.error(400, "invalid_request", "暂存请求不完整。")
        with _lock:
            for f in project["status"]["files"]:
                if f["path"] not in paths:
                    continue
                if action == "stage":
                    if f.get("untracked"):
                        f.update(untracked=False, staged="A", unstaged="")
                    elif (f.get("unstaged") or "").strip():
                        f.update(staged=f["unstaged"], unstaged="")
                elif (f.get("staged") or "").strip():
                    if f["staged"] == "A":
                        f.update(untracked=True, staged="", unstaged="")
                    else:
                        f.update(unstaged=f["staged"], staged="")
            return _status_record(project)

    @_in_project
    def commit(req, project):
        body = req.json() or {}
        # As the service: a repeated command id is the same command and gets
        # its first answer; a resend without one is a new commit, which the
        # expected head then refuses once the first went through.
        key = body.get("command_id")
        if key and key in project["commit_commands"]:
            if req.faults.get("git_drop_commit"):
                return req.drop_connection()
            return project["commit_commands"][key]
        refused = _refusal(req, "git_commit_error")
        if refused:
            return refused
        message = (body.get("message") or "").strip()
        if body.get("confirm") is not True or not message:
            return req.error(400, "invalid_request", "提交需要说明并确认。")
        with _lock:
            status = project["status"]
            if not status.get("is_git_repo"):
                return req.error(400, "not_a_repository", "工作区不是 Git 仓库。")
            if body.get("expected_head") != status.get("head"):
                return req.error(409, "git_head_changed", "HEAD 已变化。")
            staged = [f for f in status["files"] if (f.get("staged") or "").strip()]
            if not staged:
                return req.error(400, "nothing_staged", "没有已暂存的文件。")
            head = hashlib.sha1(f"{status.get('head')}:{message}".encode("utf-8")).hexdigest()
            subject = message.split("\n")[0]
            project["commits"].insert(0, {
                "id": head,
                "subject": subject,
                "author": "研究员",
                "timestamp_ms": int(time.time() * 1000),
                "files": [{"path": f["path"], "status": f["staged"]} for f in staged],
            })
            status["files"] = [f for f in status["files"] if f not in staged or (f.get("unstaged") or "").strip()]
            for f in status["files"]:
                f["staged"] = ""
            status["head"] = head
            status["ahead"] = status.get("ahead", 0) + 1
            reply = {"head": head, "summary": f"{subject}（{len(staged)} 个文件）"}
        if key:
            project["commit_commands"][key] = reply
        if req.faults.get("git_drop_commit"):
            return req.drop_connection()
        return reply

    @_in_project
    def push(req, project):
        refused = _refusal(req, "git_push_error")
        if refused:
            return refused
        body = req.json() or {}
        if body.get("confirm") is not True:
            return req.error(400, "invalid_request", "推送需要确认。")
        with _lock:
            status = project["status"]
            if status.get("detached") or not status.get("branch"):
                return req.error(409, "git_detached_head", "当前处于分离 HEAD。")
            if not status.get("upstream"):
                return req.error(400, "git_remote_unavailable", "没有可用的远端。")
            if body.get("expected_head") != status.get("head"):
                return req.error(409, "git_head_changed", "HEAD 已变化。")
            status["ahead"] = 0
            remote = status["upstream"].split("/")[0]
            return {"head": status["head"], "remote": remote, "branch": status["branch"]}

    def fingerprint(travel):
        return "fp-" + hashlib.sha1(str(travel["current_revision"]).encode()).hexdigest()[:16]

    @_in_project
    def timeline(req, project):
        if req.faults.get("time_travel_fail_list"):
            return req.error(500, "snapshots_unavailable", "快照暂时无法读取。")
        with _lock:
            travel = project["time_travel"]
            return {"current_revision": travel["current_revision"], "entries": copy.deepcopy(travel["entries"])}

    @_in_project
    def snapshot(req, project):
        body = req.json() or {}
        label = (body.get("label") or "").strip()
        if not label:
            return req.error(400, "invalid_request", "快照需要备注。")
        with _lock:
            travel = project["time_travel"]
            travel["current_revision"] += 1
            entry = {
                "id": f"snap-new-{travel['next']}",
                "revision": travel["current_revision"],
                "label": label,
                "trigger": "manual",
                "conversation_id": body.get("conversation_id"),
                "turn_id": body.get("turn_id"),
                "created_at_ms": int(time.time() * 1000),
                "file_count": 38,
                "total_bytes": 484002,
                "skipped_count": 0,
            }
            travel["next"] += 1
            travel["entries"].append(entry)
            return {"current_revision": travel["current_revision"], "entry": entry}

    @_on_snapshot("snapshot_id")
    def preview(req, body, travel, entry):
        found = copy.deepcopy(travel["previews"].get(entry["id"], {}))
        reply = {
            "target_snapshot_id": entry["id"],
            "target_revision": entry["revision"],
            "current_revision": travel["current_revision"],
            "to_restore": found.get("to_restore", []),
            "to_create": found.get("to_create", []),
            "to_delete": found.get("to_delete", []),
            "unchanged_count": found.get("unchanged_count", entry.get("file_count", 0)),
            "skipped_paths": found.get("skipped_paths", []),
            "concurrent_activity_warning": found.get("concurrent_activity_warning"),
            "workspace_fingerprint": fingerprint(travel),
        }
        if req.faults.get("time_travel_changed"):
            travel["current_revision"] += 1
        return reply

    @_on_snapshot("target_snapshot_id")
    def restore(req, body, travel, entry):
        if body.get("expected_revision") != travel["current_revision"] or body.get("expected_workspace_fingerprint") != fingerprint(travel):
            return req.error(409, "workspace_changed", "工作区在预览后发生了变化。")
        found = travel["previews"].get(entry["id"], {})
        active = (found.get("concurrent_activity_warning") or {}).get("active_other_conversations") or []
        if active and body.get("allow_with_active_conversations") is not True:
            return req.error(409, "active_conversations", "其他对话正在运行。")
        travel["current_revision"] += 1
        backup = {
            "id": f"snap-backup-{travel['next']}",
            "revision": travel["current_revision"],
            "label": f"恢复 r{entry['revision']} 前的备份",
            "trigger": "pre_restore_backup",
            "is_pre_restore_backup": True,
            "conversation_id": body.get("conversation_id"),
            "created_at_ms": int(time.time() * 1000),
            "file_count": entry.get("file_count", 0),
            "skipped_count": 0,
        }
        travel["next"] += 1
        travel["entries"].append(backup)
        travel["current_revision"] += 1
        # The workspace now matches the snapshot.
        travel["previews"].pop(entry["id"], None)
        return {
            "backup_snapshot_id": backup["id"],
            "restored_files": found.get("to_restore", []),
            "created_files": found.get("to_create", []),
            "deleted_files": found.get("to_delete", []) if body.get("delete_extra_files") else [],
            "new_revision": travel["current_revision"],
        }

    router.add("GET", P + r"/git-status", status)
    router.add("GET", P + r"/git-log", log)
    router.add("GET", P + r"/git-diff", diff)
    router.add("POST", P + r"/git/stage", stage)
    router.add("POST", P + r"/git/commit", commit)
    router.add("POST", P + r"/git/push", push)
    router.add("GET", P + r"/time-travel", timeline)
    router.add("POST", P + r"/time-travel/snapshot", snapshot)
    router.add("POST", P + r"/time-travel/preview", preview)
    router.add("POST", P + r"/time-travel/restore", restore)
