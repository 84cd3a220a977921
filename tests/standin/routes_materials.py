"""Stand-in routes for shared materials: the project's published versions,
their content, imports into a conversation (answered once per command id),
reading one material version and cutting a line range of a published text
version into an evidence reference. Demo data: fixtures/materials.json (a version's
byte_length is its content's UTF-8 length unless the fixture declares one).

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  materials_fail_list: true           the published list answers 500
  materials_fail_content: ["pub-id"]  that publication's content answers 500
  materials_short_content: ["pub-id"] that content announces its length and
                                      ends one byte short
  materials_drop_import: true         an import is carried out, then its
                                      connection is dropped, and so is every
                                      resend of it while the switch is on
  materials_wrong_version: true       a material read answers another version
"""

import copy
import json

P = r"/api/v1/projects/([A-Za-z0-9_-]+)"
SCOPED = P + r"(?:/conversations/[A-Za-z0-9_-]+)?"


def _state(req):
    def make():
        demo = req.fixture("materials")
        contents = {key: text.encode("utf-8") for key, text in demo["contents"].items()}
        for item in demo["published"]:
            content = item["material"]["content"]
            content.setdefault("byte_length", str(len(contents.get(item["publication_id"], b""))))
        return {"published": demo["published"], "contents": contents,
                "extra": demo["unpublished_versions"], "imports": {}, "commands": {}}

    return req.area_state("materials", make)


def _versions_of(state, material_id):
    found = [p["material"] for p in state["published"] if p["material"]["material_id"] == material_id]
    found += [m for m in state["extra"] if m["material_id"] == material_id]
    return sorted(found, key=lambda m: int(m["version"]))


def register(router):
    def listing(req):
        if req.faults.get("materials_fail_list"):
            return req.error(500, "storage_busy", "共享资料暂时无法读取。")
        return {"items": _state(req)["published"]}

    def content(req):
        state = _state(req)
        publication = req.match.group(2)
        if publication in (req.faults.get("materials_fail_content") or []):
            return req.error(500, "storage_busy", "资料内容暂时无法读取。")
        data = state["contents"].get(publication)
        if data is None:
            return req.error(404, "publication_not_found", "这个发布版本不存在。")
        if publication in (req.faults.get("materials_short_content") or []):
            return req.short_body(data, "text/plain; charset=utf-8")
        return data

    def import_material(req):
        state = _state(req)
        body = req.json() or {}
        command_id = body.get("command_id")
        key = json.dumps(body, sort_keys=True)
        seen = state["commands"].get(command_id)
        if seen is not None and seen["body"] != key:
            return req.error(409, "idempotency_conflict", "此请求编号已用于不同内容。")
        if seen is None:
            publication = next((p for p in state["published"] if p["publication_id"] == body.get("publication_id")), None)
            if publication is None:
                return req.error(404, "publication_not_found", "这个发布版本不存在。")
            imported = copy.deepcopy(publication["material"])
            imported["material_id"] = body.get("material_id")
            imported["version"] = "1"
            reply = {"material": imported, "publication_id": publication["publication_id"]}
            state["commands"][command_id] = {"body": key, "reply": reply}
            state["imports"][imported["material_id"]] = imported
            seen = state["commands"][command_id]
        if req.faults.get("materials_drop_import"):
            return req.drop_connection()
        return seen["reply"]

    def material(req):
        state = _state(req)
        material_id = req.match.group(2)
        versions = _versions_of(state, material_id)
        if material_id in state["imports"]:
            versions = [state["imports"][material_id]]
        if not versions:
            return req.error(404, "material_not_found", "资料不存在。")
        wanted = (req.query.get("version") or [None])[0]
        if wanted is None:
            return versions[-1]
        found = next((m for m in versions if m["version"] == wanted), None)
        if found is None:
            return req.error(404, "material_version_not_found", "资料版本不存在。")
        if req.faults.get("materials_wrong_version"):
            other = next((m for m in versions if m["version"] != wanted), None)
            if other is not None:
                return other
        return found

    def excerpt(req):
        state = _state(req)
        material_id = req.match.group(2)
        body = req.json() or {}
        version = body.get("version")
        publication = next((p for p in state["published"]
                            if p["material"]["material_id"] == material_id and p["material"]["version"] == version), None)
        if publication is None or publication["publication_id"] not in state["contents"]:
            return req.error(404, "material_version_not_found", "资料版本不存在。")
        lines = state["contents"][publication["publication_id"]].decode("utf-8").splitlines()
        span = body.get("range") or {}
        start, end = span.get("start_line"), span.get("end_line")
        end = len(lines) if end is None else end
        if not isinstance(start, int) or not isinstance(end, int) or start < 1 or end < start or start > len(lines):
            return req.error(400, "invalid_range", "所选行超出资料范围。")
        end = min(end, len(lines))
        return {
            "reference": {"kind": "text_excerpt", "material_id": material_id, "version": version,
                          "start_line": start, "end_line": end, "text": "\n".join(lines[start - 1:end])[:2000]},
            "next_cursor": None,
        }

    router.add("GET", P + r"/published-materials", listing)
    router.add("GET", P + r"/published-materials/([A-Za-z0-9_-]+)/content", content)
    router.add("POST", SCOPED + r"/material-imports", import_material)
    router.add("GET", SCOPED + r"/materials/([A-Za-z0-9_-]+)", material)
    router.add("POST", SCOPED + r"/materials/([A-Za-z0-9_-]+)/excerpt", excerpt)
