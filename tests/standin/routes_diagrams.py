"""Stand-in routes for the project's diagram files: list, read (with
If-None-Match), write, rename and delete, each guarded by the file's ETag.
Every project starts with three demo diagrams: fixtures/diagram-architecture.drawio
as it is, the same page compressed, and a bare mxGraphModel file.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  diagrams_fail_list: true        the list answers 500
  diagrams_fail_write: true       a write answers 500 and writes nothing
  diagrams_drop_write: true       a write is carried out, then its connection
                                  is dropped, and so is every resend of it
                                  while the switch is on
  diagrams_edit_elsewhere: true   just before a rename, delete or write that
                                  names an ETag, the file is changed as if an
                                  agent had written it, so the ETag is stale
  diagrams_drop_rename_delete: true  a rename or delete is carried out, then its
                                  connection is dropped, and so is every resend of
                                  it (of a file gone) while the switch is on
  diagrams_no_rename_delete: true rename and delete answer 405, as a service
                                  without them
  diagrams_read_only: true        files are read with writable false, as files
                                  the service cannot write; writes answer 403
  diagrams_bomb: true             the demo diagrams also hold diagrams/炸弹.drawio,
                                  a small file whose one page inflates to 64 MiB
"""

import base64
import hashlib
import os
import re
import time
import urllib.parse
import xml.etree.ElementTree as ET
import zlib

P = r"/api/v1/projects/([A-Za-z0-9_-]+)"
PAGE_CAP = 16 << 20
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "diagram-architecture.drawio")

BARE = """<mxGraphModel dx="800" dy="600" grid="1"><root><mxCell id="0"/><mxCell id="1" parent="0"/>
<mxCell id="q" value="假设：数据增强提升泛化" style="shape=note;size=16;whiteSpace=wrap;html=0;" vertex="1" parent="1"><mxGeometry x="40" y="40" width="180" height="70" as="geometry"/></mxCell>
<mxCell id="r" value="待验证" style="ellipse;whiteSpace=wrap;html=0;" vertex="1" parent="1"><mxGeometry x="280" y="45" width="120" height="60" as="geometry"/></mxCell>
<mxCell id="qr" style="edgeStyle=none;rounded=0;html=0;endArrow=open;dashed=1;" edge="1" parent="1" source="q" target="r"><mxGeometry relative="1" as="geometry"/></mxCell>
</root></mxGraphModel>
"""


def etag_of(xml):
    return '"' + hashlib.sha1(xml.encode("utf-8")).hexdigest()[:20] + '"'


def _compressed(text):
    """The same file with its page stored as draw.io stores compressed pages."""
    model = re.search(r"<mxGraphModel[\s\S]*</mxGraphModel>", text).group(0)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(urllib.parse.quote(model, safe="").encode("ascii")) + packer.flush()
    body = base64.b64encode(packed).decode("ascii")
    return (
        '<mxfile host="drawio" version="24.7.0">\n'
        f'  <diagram id="train-flow" name="训练流程">{body}</diagram>\n'
        "</mxfile>\n"
    )


def _demo():
    with open(FIXTURE, encoding="utf-8") as f:
        plain = f.read()
    now = int(time.time() * 1000)
    return {
        "diagrams/system-architecture.drawio": {"xml": plain, "modified_ms": now - 2 * 3_600_000},
        "docs/figures/训练流程.drawio": {"xml": _compressed(plain), "modified_ms": now - 20 * 60_000},
        "notes/ideas.drawio.xml": {"xml": BARE, "modified_ms": now - 3 * 86_400_000},
    }


BOMB_PATH = "diagrams/炸弹.drawio"
_bomb_xml = []


def _bomb():
    """A page of 64 MiB of "A", raw-deflated as draw.io stores compressed pages."""
    if not _bomb_xml:
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        chunk = b"A" * (1 << 20)
        packed = b"".join(packer.compress(chunk) for _ in range(64)) + packer.flush()
        _bomb_xml.append(f'<mxfile><diagram name="炸弹">{base64.b64encode(packed).decode("ascii")}</diagram></mxfile>\n')
    return _bomb_xml[0]


def _files(req):
    projects = req.area_state("diagrams", dict)
    project_id = req.match.group(1)
    if project_id not in projects:
        projects[project_id] = _demo()
        if req.faults.get("diagrams_bomb"):
            projects[project_id][BOMB_PATH] = {"xml": _bomb(), "modified_ms": int(time.time() * 1000)}
    return projects[project_id]


def _page_models(xml):
    """Each page's mxGraphModel element, compressed pages inflated."""
    try:
        root = ET.fromstring(xml)
    except ET.ParseError:
        return []
    if root.tag == "mxGraphModel":
        return [root]
    models = []
    for diagram in root.findall("diagram"):
        model = diagram.find("mxGraphModel")
        if model is None and (diagram.text or "").strip():
            try:
                raw = base64.b64decode(re.sub(r"\s+", "", diagram.text))
                # A page past the page's own cap is not counted.
                inflater = zlib.decompressobj(-15)
                text = inflater.decompress(raw, PAGE_CAP)
                if inflater.unconsumed_tail:
                    raise ValueError("page too large")
                text = text.decode("utf-8").strip()
                if not text.startswith("<"):
                    text = urllib.parse.unquote(text)
                model = ET.fromstring(text)
            except Exception:
                model = None
        models.append(model)
    return models


def _summary(path, record):
    xml = record["xml"]
    pages = []
    for index, model in enumerate(_page_models(xml)):
        cells = [] if model is None else list(model.iter("mxCell"))
        nodes = [c for c in cells if c.get("vertex") == "1" and "edgeLabel" not in (c.get("style") or "")]
        edges = [c for c in cells if c.get("edge") == "1"]
        pages.append({"id": f"page-{index + 1}", "name": f"页面 {index + 1}", "node_count": len(nodes), "edge_count": len(edges)})
    return {
        "path": path,
        "byte_length": len(xml.encode("utf-8")),
        "modified_ms": record["modified_ms"],
        "etag": etag_of(xml),
        "page_count": len(pages),
        "pages": pages,
    }


def _valid_path(path):
    path = str(path or "")
    lower = path.lower()
    return (
        path
        and not path.startswith("/")
        and ".." not in path
        and not re.search(r'[\x00-\x1f<>:"|?*\\]', path)
        and (lower.endswith(".drawio") or lower.endswith(".drawio.xml"))
    )


def _edit_elsewhere(req, record):
    if req.faults.get("diagrams_edit_elsewhere") and record is not None:
        record["xml"] = record["xml"].rstrip("\n") + f"\n<!-- 智能体修改于 {time.time_ns()} -->\n"
        record["modified_ms"] = int(time.time() * 1000)


def _stale(req):
    return req.error(412, "etag_mismatch", "图表已在其他地方修改，请重新读取后再操作。")


def _query(req, name):
    values = req.query.get(name) if isinstance(req.query, dict) else None
    return values[0] if values else None


def register(router):
    def listing(req):
        if req.faults.get("diagrams_fail_list"):
            return req.error(500, "storage_busy", "工作区暂时无法读取。")
        files = _files(req)
        prefix = _query(req, "prefix") or ""
        limit = int(_query(req, "limit") or 200)
        items = [_summary(path, files[path]) for path in sorted(files) if path.startswith(prefix)]
        return {"items": items[:limit]}

    def read(req):
        files = _files(req)
        path = _query(req, "path")
        record = files.get(path)
        if record is None:
            return req.error(404, "diagram_not_found", "图表文件不存在。")
        etag = etag_of(record["xml"])
        if req.headers.get("If-None-Match") == etag:
            return 304, b""
        reply = {"path": path, "xml": record["xml"], "etag": etag, "modified_ms": record["modified_ms"], "byte_length": len(record["xml"].encode("utf-8"))}
        if req.faults.get("diagrams_read_only"):
            reply["writable"] = False
        return reply

    def write(req):
        files = _files(req)
        body = req.json() or {}
        path = body.get("path")
        if req.faults.get("diagrams_fail_write"):
            return req.error(500, "storage_busy", "工作区暂时无法写入。")
        if req.faults.get("diagrams_read_only"):
            return req.error(403, "diagram_read_only", "图表文件不可写。")
        record = files.get(path)
        expected = body.get("expected_etag")
        if record is not None and req.faults.get("diagrams_drop_write") and body.get("must_not_exist") and record["xml"] == body.get("xml"):
            # The resend of a write that was carried out: drop it too.
            return req.drop_connection()
        if not _valid_path(path) or not isinstance(body.get("xml"), str):
            return req.error(422, "invalid_path", "图表路径无效。")
        if expected is not None:
            _edit_elsewhere(req, record)
        if body.get("must_not_exist") and record is not None:
            return req.error(409, "diagram_exists", "同名图表已存在。")
        if record is None and not body.get("create_if_missing"):
            return req.error(404, "diagram_not_found", "图表文件不存在。")
        if expected is not None and (record is None or etag_of(record["xml"]) != expected):
            return _stale(req)
        files[path] = {"xml": body["xml"], "modified_ms": int(time.time() * 1000)}
        reply = {"path": path, "etag": etag_of(body["xml"]), "modified_ms": files[path]["modified_ms"], "byte_length": len(body["xml"].encode("utf-8"))}
        if req.faults.get("diagrams_drop_write"):
            return req.drop_connection()
        return reply

    def rename(req):
        if req.faults.get("diagrams_no_rename_delete"):
            return req.error(405, "method_not_allowed", "本地服务不支持此操作。")
        files = _files(req)
        body = req.json() or {}
        path, new_path, expected = body.get("path"), body.get("new_path"), body.get("expected_etag")
        record = files.get(path)
        if record is None and req.faults.get("diagrams_drop_rename_delete"):
            return req.drop_connection()
        if record is None:
            return req.error(404, "diagram_not_found", "图表文件不存在。")
        if not _valid_path(new_path):
            return req.error(422, "invalid_path", "图表路径无效。")
        if expected is not None:
            _edit_elsewhere(req, record)
            if etag_of(record["xml"]) != expected:
                return _stale(req)
        if new_path in files:
            return req.error(409, "diagram_exists", "同名图表已存在。")
        files[new_path] = files.pop(path)
        if req.faults.get("diagrams_drop_rename_delete"):
            return req.drop_connection()
        return _summary(new_path, files[new_path])

    def delete(req):
        if req.faults.get("diagrams_no_rename_delete"):
            return req.error(405, "method_not_allowed", "本地服务不支持此操作。")
        files = _files(req)
        path = _query(req, "path")
        record = files.get(path)
        if record is None and req.faults.get("diagrams_drop_rename_delete"):
            return req.drop_connection()
        if record is None:
            return req.error(404, "diagram_not_found", "图表文件不存在。")
        expected = req.headers.get("If-Match")
        if expected:
            _edit_elsewhere(req, record)
            if etag_of(record["xml"]) != expected:
                return _stale(req)
        del files[path]
        if req.faults.get("diagrams_drop_rename_delete"):
            return req.drop_connection()
        return {"path": path, "deleted": True}

    router.add("GET", P + r"/diagrams", listing)
    router.add("GET", P + r"/diagrams/content", read)
    router.add("PUT", P + r"/diagrams/content", write)
    router.add("DELETE", P + r"/diagrams/content", delete)
    router.add("POST", P + r"/diagrams/rename", rename)
