"""Stand-in routes for a project's workspace files: the folder listing one
level at a time, the flat name search, full-text search (finding lines in
credential files too, as the service does: the page keeps them out of view), file reads with
their headers, the editor, folder and terminal actions, and registering a
workspace file as a project material. Every project
shows the same demo folder, fixtures/workspace/.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  workspace_grep_missing: true     full-text search answers 404, as an older
                                   service without the endpoint does
  workspace_entries_missing: true  the folder listing answers 404, so the page
                                   builds its tree from the flat search
  workspace_no_editor: true        opening an editor finds none
  workspace_file_short: true       a file read declares more bytes than it
                                   sends and closes the connection
"""

import fnmatch
import pathlib
import time
import urllib.parse

P = r"/api/v1/projects/([A-Za-z0-9_-]+)"
ROOT = pathlib.Path(__file__).with_name("fixtures") / "workspace"

CREDENTIAL_NAMES = {".env", ".npmrc", ".pypirc", ".netrc", "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"}
CREDENTIAL_SUFFIXES = (".pem", ".key", ".p12", ".pfx")

TYPES = {
    ".md": "text/markdown; charset=utf-8",
    ".py": "text/x-python; charset=utf-8",
    ".csv": "text/csv; charset=utf-8",
    ".ipynb": "application/x-ipynb+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".pdf": "application/pdf",
    ".toml": "application/toml",
    ".js": "text/javascript; charset=utf-8",
    ".log": "text/plain; charset=utf-8",
    ".txt": "text/plain",
}


def _is_credential(name):
    lower = name.lower()
    if lower in CREDENTIAL_NAMES:
        return True
    if lower.endswith((".example", ".sample", ".template")):
        return False
    return lower.startswith(".env.") or lower.endswith(CREDENTIAL_SUFFIXES)


def _all_files():
    return sorted(p.relative_to(ROOT).as_posix() for p in ROOT.rglob("*") if p.is_file())


def _resolve(relative):
    """The file or folder under the demo root, or None when the path leaves it."""
    target = (ROOT / relative).resolve()
    if target != ROOT.resolve() and ROOT.resolve() not in target.parents:
        return None
    return target


def _arg(req, name, default=""):
    return (req.query.get(name, [default])[0] or default) if isinstance(req.query, dict) else default


def register(router):
    def entries(req):
        if req.faults.get("workspace_entries_missing"):
            return req.error(404, "not_found", "没有这个接口。")
        folder = _arg(req, "dir").strip("/")
        target = _resolve(folder)
        if target is None or not target.is_dir():
            return req.error(404, "workspace_path_not_found", "文件夹不存在。")
        items = []
        for child in sorted(target.iterdir(), key=lambda p: p.name):
            path = child.relative_to(ROOT).as_posix()
            items.append({"path": path, "name": child.name, "kind": "dir" if child.is_dir() else "file"})
        return {"entries": items, "truncated": False}

    def search(req):
        text = _arg(req, "query").lower()
        items = [{"path": path, "name": path.rsplit("/", 1)[-1]} for path in _all_files() if text in path.lower()]
        return {"items": items, "truncated": False}

    def grep(req):
        if req.faults.get("workspace_grep_missing"):
            return req.error(404, "not_found", "没有这个接口。")
        query = _arg(req, "q")
        if not query:
            return req.error(400, "grep_query_required", "请输入要搜索的文字。")
        case = _arg(req, "case_sensitive") == "1"
        globs = [g.strip() for g in _arg(req, "path_glob").split(",") if g.strip()]
        limit = int(_arg(req, "limit", "200") or 200)
        needle = query if case else query.lower()
        files, total, truncated = [], 0, False
        for path in _all_files():
            name = path.rsplit("/", 1)[-1]
            # Credential files are searched as the service searches them: the
            # page must keep their lines out of view itself.
            if path.startswith("node_modules/"):
                continue
            if globs and not any(fnmatch.fnmatch(path, g) or fnmatch.fnmatch(name, g) for g in globs):
                continue
            try:
                text = (ROOT / path).read_text(encoding="utf-8")
            except (UnicodeDecodeError, OSError):
                continue
            matches = []
            for number, line in enumerate(text.splitlines(), 1):
                column = (line if case else line.lower()).find(needle)
                if column < 0:
                    continue
                if total >= limit:
                    truncated = True
                    break
                matches.append({"line": number, "column": column, "text": line})
                total += 1
            if matches:
                files.append({"path": path, "matches": matches})
        return {"files": files, "total_matches": total, "truncated": truncated}

    def read(req):
        relative = _arg(req, "path").strip("/")
        target = _resolve(relative)
        if not relative or target is None or not target.is_file():
            return req.error(404, "workspace_file_not_found", "文件不存在。")
        if _is_credential(target.name):
            return req.error(403, "workspace_file_forbidden", "这个文件受保护。")
        data = target.read_bytes()
        path = target.relative_to(ROOT).as_posix()
        headers = {
            "Content-Type": TYPES.get(target.suffix.lower(), "application/octet-stream"),
            "x-tessoric-file-path": urllib.parse.quote(path),
            "x-tessoric-file-name": urllib.parse.quote(target.name),
            "x-tessoric-read-at-ms": str(int(time.time() * 1000)),
        }
        if req.faults.get("workspace_file_short") and data:
            content_type = headers.pop("Content-Type")
            return 200, req.short_body(data, content_type), headers
        return 200, data, headers

    def open_editor(req):
        if req.faults.get("workspace_no_editor"):
            return {"opened": False, "editor": None, "message": "没有找到编辑器。"}
        return {"opened": True, "editor": "VS Code", "message": ""}

    def reveal(req):
        return {"opened": True}

    def terminal(req):
        return {"opened": True, "terminal": "GNOME 终端"}

    def register_material(req):
        body = req.json() or {}
        content = body.get("content") or {}
        if content.get("kind") != "workspace_file" or not content.get("path"):
            return req.error(422, "material_content_invalid", "资料内容不完整。")
        state = req.area_state("workspace", lambda: {"materials": {}})
        known = state["materials"].get(body.get("command_id"))
        if known is None:
            known = {"material_id": body.get("material_id"), "version": "1", "title": body.get("title"), "category": body.get("category")}
            state["materials"][body.get("command_id")] = known
        return known

    router.add("GET", P + r"/files/entries", entries)
    router.add("GET", P + r"/files/search", search)
    router.add("GET", P + r"/files/grep", grep)
    router.add("GET", P + r"(?:/conversations/[A-Za-z0-9_-]+)?/workspace-file", read)
    router.add("POST", P + r"/files/open-editor", open_editor)
    router.add("POST", P + r"/files/reveal", reveal)
    router.add("POST", P + r"/files/open-terminal", terminal)
    router.add("POST", P + r"(?:/conversations/[A-Za-z0-9_-]+)?/materials", register_material)
