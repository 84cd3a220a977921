"""Stand-in routes for plans and templates: built-in and personal templates
with versions, plans with role bindings (demo plans and a personal template
fill the screen), and materialising a plan into task
records (routes_tasks.py keeps them). Every write is answered once per
command id.

Faults (the fault file, or PUT /api/v1/_standin/faults while running):
  plans_drop_materialize: true   a materialise is carried out, then its
                                 connection is dropped, and so is every resend
                                 while the switch is on
  plans_refuse_materialize: true a materialise is refused as no longer allowed
  plans_drop_template_copy: true a template copy is carried out, then its
                                 connection is dropped, and so is every resend

POST /api/v1/_standin/templates/<id>/touch saves a new version of a personal
template, as another page would, so the next update meets a version conflict.
"""

import copy
import importlib.util
import json
import pathlib
import uuid

_spec = importlib.util.spec_from_file_location("standin_routes_tasks_shared", pathlib.Path(__file__).with_name("routes_tasks.py"))
_tasks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_tasks)

P = r"/api/v1/projects/([A-Za-z0-9_-]+)"


def _step(step_id, title, role_id, goal, depends_on=(), scope="按步骤说明推进。", deliverables=("结果文件",), criteria=("结果可复查",), review="coordinator_or_user"):
    return {
        "step_id": step_id, "title": title, "role_id": role_id,
        "requirements": {"goal": goal, "work_scope": scope, "deliverables": list(deliverables), "acceptance_criteria": list(criteria)},
        "depends_on": list(depends_on), "review_policy": review,
        "execution": {"model": {"kind": "inherit"}, "tools": {"kind": "inherit"}, "per_run_max_turns": None},
    }


def _demo_plans():
    """The demo projects' plans: one already turned into tasks, two drafts."""
    baseline = {
        "name": "ResNet 基线复现与消融", "description": "按论文设置复现 ResNet-50 基线，再做数据增强与标签平滑两组消融。",
        "roles": [{"role_id": "role-lead", "label": "复现负责人", "instructions": "训练脚本统一用 src/train.py，随机种子 42。"},
                  {"role_id": "role-check", "label": "审查者", "instructions": "只读核对，不改动结果文件。"}],
        "steps": [
            _step("step-a", "复现基线", "role-lead", "复现论文中的 ResNet 基线并报告 top-1 准确率", scope="src/train.py、configs/resnet50.yaml",
                  deliverables=("results/baseline.csv", "训练日志"), criteria=("五折平均 top-1 与论文相差不超过 1 个百分点",)),
            _step("step-b", "消融实验", "role-lead", "分别去掉数据增强和标签平滑各训练一次", ["step-a"], scope="configs/ablation/",
                  deliverables=("results/ablation.csv",), criteria=("两组消融都有五折结果",)),
            _step("step-c", "结果审查", "role-check", "独立核对两张结果表与训练日志是否一致", ["step-b"], scope="results/",
                  deliverables=("核对记录",), criteria=("每个数字都能在日志中找到出处",), review="user_required"),
        ],
    }
    figures = {
        "name": "投稿前图表核对", "description": "投稿前统一全部图表的格式，并逐一核对图注与数据。",
        "roles": [{"role_id": "role-fig", "label": "制图助手", "instructions": "期刊单栏 3.5 英寸，字号不小于 8 pt。"},
                  {"role_id": "role-review", "label": "核对助手", "instructions": ""}],
        "steps": [
            _step("step-fig", "统一图表格式", "role-fig", "按期刊要求重绘图 1 至图 6", scope="scripts/make_figures.py、figures/",
                  deliverables=("figures/*.pdf",), criteria=("尺寸、字号与配色符合投稿须知",)),
            _step("step-caption", "核对图注与数据", "role-review", "逐图核对图注中的数字与 results/ 下的数据一致", ["step-fig"], scope="figures/、results/",
                  deliverables=("核对清单",), criteria=("每张图都有核对结论",), review="user_required"),
        ],
    }
    segmentation = {
        "name": "全板分割质控", "description": "对 12 块板的分割结果抽样复核，找出失焦与误合并。",
        "roles": [{"role_id": "role-qc", "label": "质控助手", "instructions": ""}],
        "steps": [
            _step("step-sample", "抽样复核", "role-qc", "每块板随机抽 10 张图像，对照原图检查掩膜", scope="results/masks/",
                  deliverables=("results/qc_sample.csv",), criteria=("每张抽样图像都有结论",)),
        ],
    }
    return [
        {"plan_id": "plan-demo-baseline", "project_id": "demo-atlas", "version": "4", "state": "materialized",
         "template_ref": {"template_id": "template-builtin-repro", "version": "1"}, "definition": baseline,
         "role_bindings": {"role-lead": "inst-claude", "role-check": "inst-codex"}, "tasks": ["task-user-baseline-01"]},
        {"plan_id": "plan-demo-figures", "project_id": "demo-atlas", "version": "2", "state": "draft",
         "template_ref": None, "definition": figures, "role_bindings": {"role-fig": "inst-claude"}, "tasks": []},
        {"plan_id": "plan-demo-qc", "project_id": "demo-lumen", "version": "1", "state": "draft",
         "template_ref": None, "definition": segmentation, "role_bindings": {}, "tasks": []},
    ]


def _state(req):
    def make():
        return {
            "templates": [{
                "template_id": "template-builtin-repro", "version": "1", "builtin": True,
                "definition": {"name": "论文复现", "description": "复现基线并做消融", "roles": [
                    {"role_id": "role-lead", "label": "复现负责人", "instructions": ""},
                    {"role_id": "role-check", "label": "审查者", "instructions": ""}],
                    "steps": [_step("step-a", "复现基线", "role-lead", "按论文设置复现基线"),
                              _step("step-b", "消融实验", "role-lead", "完成两组消融", ["step-a"]),
                              _step("step-c", "结果审查", "role-check", "独立核对结果", ["step-b"])]},
            }, {
                "template_id": "template-demo-crossmatch", "version": "2", "builtin": False,
                "definition": {"name": "星表交叉匹配", "description": "两份星表按坐标交叉匹配并去重", "roles": [
                    {"role_id": "role-match", "label": "匹配助手", "instructions": "坐标统一到 ICRS，半径以角秒计。"}],
                    "steps": [_step("step-match", "交叉匹配", "role-match", "按 1.5 角秒半径匹配两份星表", scope="data/raw/",
                                    deliverables=("data/interim/matched.parquet",), criteria=("重复源比例低于 0.5%",)),
                              _step("step-dedupe", "去重与记录", "role-match", "去掉重复源并记录每一步删掉的数量", ["step-match"],
                                    scope="data/interim/", deliverables=("去重日志",), criteria=("删掉的源都能追溯",))]},
            }],
            "plans": _demo_plans(),
            "commands": {},
        }

    return req.area_state("plans", make)


def _once(req, state, handler):
    body = req.json() or {}
    key = body.get("command_id")
    seen = state["commands"].get(key)
    if seen is not None:
        if seen["body"] != json.dumps(body, sort_keys=True):
            return req.error(409, "idempotency_conflict", "此请求编号已用于不同内容。")
        return seen["reply"]
    reply = handler(body)
    if isinstance(reply, tuple):
        return reply
    state["commands"][key] = {"body": json.dumps(body, sort_keys=True), "reply": reply}
    return reply


def register(router):
    def templates(req):
        return {"items": _state(req)["templates"]}

    def create_template(req):
        state = _state(req)

        def make(body):
            template = {"template_id": body.get("template_id"), "version": "1", "builtin": False, "definition": body.get("definition")}
            state["templates"].append(template)
            return template

        return _once(req, state, make)

    def plans(req):
        return {"items": [p for p in _state(req)["plans"] if p["project_id"] == req.match.group(1)]}

    def create_plan(req):
        state = _state(req)

        def make(body):
            plan = {"plan_id": body.get("plan_id"), "project_id": req.match.group(1), "version": "1", "state": "draft",
                    "template_ref": body.get("template_ref"), "definition": body.get("definition"),
                    "role_bindings": body.get("role_bindings") or {}, "tasks": []}
            state["plans"].append(plan)
            return plan

        return _once(req, state, make)

    def update_plan(req):
        state = _state(req)
        plan = next((p for p in state["plans"] if p["plan_id"] == req.match.group(2)), None)
        if plan is None:
            return req.error(404, "plan_not_found", "计划不存在。")

        def change(body):
            if str(body.get("expected_version")) != plan["version"]:
                return req.error(409, "version_conflict", "计划已在别处修改。")
            plan.update({"definition": body.get("definition"), "role_bindings": body.get("role_bindings") or {}})
            plan["version"] = str(int(plan["version"]) + 1)
            return copy.deepcopy(plan)

        return _once(req, state, change)

    def materialize(req):
        state = _state(req)
        plan = next((p for p in state["plans"] if p["plan_id"] == req.match.group(2)), None)
        if plan is None:
            return req.error(404, "plan_not_found", "计划不存在。")
        body = req.json() or {}
        if body.get("command_id") in state["commands"] and req.faults.get("plans_drop_materialize"):
            return req.drop_connection()
        if req.faults.get("plans_refuse_materialize"):
            return req.error(409, "invalid_transition", "计划当前不能生成任务。")

        def make(body):
            if str(body.get("expected_version")) != plan["version"]:
                return req.error(409, "version_conflict", "计划已在别处修改。")
            tasks_state = _tasks._state(req)
            for step in plan["definition"]["steps"]:
                task = {
                    "id": f"task-plan-{uuid.uuid4().hex[:12]}", "version": "1", "status": "awaiting_authorization",
                    "project_id": plan["project_id"], "coordinator_id": None, "available_actions": ["revise", "pause", "cancel"],
                    "current_revision": {"number": 1, "requirements": step["requirements"]},
                    "revisions": [{"number": 1, "reason": None, "requirements": step["requirements"]}],
                    "runs": [], "submissions": [], "run_count": 0, "submission_count": 0,
                }
                tasks_state["tasks"].append(task)
                plan["tasks"].append(task["id"])
            plan["state"] = "materialized"
            plan["version"] = str(int(plan["version"]) + 1)
            return {"plan": copy.deepcopy(plan), "task_ids": list(plan["tasks"])}

        reply = _once(req, state, make)
        if req.faults.get("plans_drop_materialize"):
            return req.drop_connection()
        return reply

    def _template(state, template_id):
        return next((t for t in state["templates"] if t["template_id"] == template_id), None)

    def one_template(req):
        template = _template(_state(req), req.match.group(1))
        if template is None:
            return req.error(404, "template_not_found", "模板不存在。")
        return copy.deepcopy(template)

    def update_template(req):
        state = _state(req)
        template = _template(state, req.match.group(1))
        if template is None:
            return req.error(404, "template_not_found", "模板不存在。")

        def change(body):
            if template.get("builtin"):
                return req.error(409, "template_read_only", "内置起点不能修改，请先复制。")
            if str(body.get("expected_version")) != template["version"]:
                return req.error(409, "version_conflict", "模板已在别处修改。")
            template["definition"] = body.get("definition")
            template["version"] = str(int(template["version"]) + 1)
            return copy.deepcopy(template)

        return _once(req, state, change)

    def copy_template(req):
        state = _state(req)
        source = _template(state, req.match.group(1))
        if source is None:
            return req.error(404, "template_not_found", "模板不存在。")
        body = req.json() or {}
        if body.get("command_id") in state["commands"] and req.faults.get("plans_drop_template_copy"):
            return req.drop_connection()

        def make(body):
            if str(body.get("expected_version")) != source["version"]:
                return req.error(409, "version_conflict", "模板已在别处修改。")
            name = str(body.get("name") or "").strip()
            if not name:
                return req.error(422, "invalid_name", "副本名称不能为空。")
            definition = copy.deepcopy(source["definition"])
            definition["name"] = name
            template = {"template_id": body.get("new_template_id"), "version": "1", "builtin": False, "definition": definition,
                        "copied_from": {"template_id": source["template_id"], "version": source["version"]}}
            state["templates"].append(template)
            return copy.deepcopy(template)

        reply = _once(req, state, make)
        if req.faults.get("plans_drop_template_copy"):
            return req.drop_connection()
        return reply

    def touch_template(req):
        template = _template(_state(req), req.match.group(1))
        if template is None or template.get("builtin"):
            return req.error(404, "template_not_found", "模板不存在。")
        template["version"] = str(int(template["version"]) + 1)
        template["definition"] = dict(template["definition"], description="（已在另一页面修改）")
        return copy.deepcopy(template)

    T = r"/api/v1/templates/([A-Za-z0-9_-]+)"
    router.add("GET", r"/api/v1/templates", templates)
    router.add("POST", r"/api/v1/templates", create_template)
    router.add("GET", T, one_template)
    router.add("PUT", T, update_template)
    router.add("POST", T + r"/copy", copy_template)
    router.add("POST", r"/api/v1/_standin/templates/([A-Za-z0-9_-]+)/touch", touch_template)
    router.add("GET", P + r"/plans", plans)
    router.add("POST", P + r"/plans", create_plan)
    router.add("PUT", P + r"/plans/([A-Za-z0-9_-]+)", update_plan)
    router.add("POST", P + r"/plans/([A-Za-z0-9_-]+)/materialize", materialize)
