// Tasks, runs, plans and rules family. `{tasks}` is the narrowed project's task records.

import { commandIdFor } from "../commandId";
import type { ApiCore } from "../core";
import { type Json, enc, page, projectPath, query, tasksPath, withCommand } from "./helpers";

const taskRecord = (core: ApiCore, taskId: string) => `${tasksPath(core)}/${enc(taskId)}`;
const workerTask = (projectId: string, taskId: string) => `${projectPath(projectId)}/tasks/${enc(taskId)}`;
const runPath = (projectId: string, taskId: string, runId: string) => `${workerTask(projectId, taskId)}/runs/${enc(runId)}`;

export const taskEndpoints = {
  tasks(this: ApiCore, after?: string) {
    return this.request<Json>(tasksPath(this) + page(after));
  },
  task(this: ApiCore, taskId: string) {
    return this.request<Json>(taskRecord(this, taskId));
  },
  audit(this: ApiCore, taskId: string, after?: string) {
    return this.request<Json>(`${taskRecord(this, taskId)}/audit${page(after)}`);
  },
  create(this: ApiCore, body: Json) {
    return this.request<Json>(tasksPath(this), body);
  },
  command(this: ApiCore, taskId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/commands`, body);
  },
  dispatchTask(this: ApiCore, taskId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/dispatch`, withCommand(body));
  },
  deliverRevision(this: ApiCore, taskId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/revision-delivery`, withCommand(body));
  },
  reviewTask(this: ApiCore, taskId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/review`, withCommand(body));
  },
  executionPreview(this: ApiCore, taskId: string, instanceId: string, revision: string | number) {
    return this.request<Json>(
      `${taskRecord(this, taskId)}/execution-preview${query([
        ["instance_id", instanceId],
        ["revision", revision],
      ])}`,
    );
  },
  grantRunBudget(this: ApiCore, taskId: string, runId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/runs/${enc(runId)}/budget`, withCommand(body));
  },
  taskExecutionPolicy(this: ApiCore, taskId: string) {
    return this.request<Json>(`${taskRecord(this, taskId)}/execution-policy`);
  },
  setTaskExecutionPolicy(this: ApiCore, taskId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/execution-policy`, withCommand(body));
  },
  dispatchRulePreview(this: ApiCore, taskId: string, body: { revision: unknown; instance_id?: string }) {
    return this.request<Json>(`${taskRecord(this, taskId)}/dispatch-preview`, body);
  },
  dispatchByRule(this: ApiCore, taskId: string, body: Json) {
    return this.request<Json>(`${taskRecord(this, taskId)}/dispatch-by-rule`, withCommand(body));
  },
  runSideEffectChecks(this: ApiCore, taskId: string, runId: string) {
    return this.request<Json>(`${taskRecord(this, taskId)}/runs/${enc(runId)}/side-effect-checks`);
  },
  recordRunSideEffectCheck(this: ApiCore, taskId: string, runId: string, body: Json) {
    const withCheck = { ...body, check_id: body.check_id || commandIdFor("side-effect-check") };
    return this.request<Json>(`${taskRecord(this, taskId)}/runs/${enc(runId)}/side-effect-checks`, withCommand(withCheck));
  },
  revokeGovernedAuthorization(this: ApiCore, taskId: string, authorizationId: string, body: Json) {
    return this.request<Json>(
      `${taskRecord(this, taskId)}/authorizations/${enc(authorizationId)}/revoke`,
      withCommand(body),
    );
  },
  taskChanges(this: ApiCore, projectId: string, taskId: string, runId?: string) {
    return this.request<Json>(`${workerTask(projectId, taskId)}/changes${query([["run", runId]])}`);
  },
  workers(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/tasks`);
  },
  workerMessages(this: ApiCore, projectId: string, taskId: string, after?: string) {
    return this.request<Json>(`${workerTask(projectId, taskId)}/messages${page(after)}`);
  },
  sendWorkerMessage(this: ApiCore, projectId: string, taskId: string, body: Json & { run_id: string; text: string }) {
    return this.request<Json>(`${workerTask(projectId, taskId)}/messages`, withCommand(body));
  },
  scheduledChecks(this: ApiCore, projectId: string, taskId: string, runId?: string) {
    return this.request<Json>(`${workerTask(projectId, taskId)}/checks${query([["run", runId]])}`);
  },
  scheduleTaskCheck(this: ApiCore, projectId: string, taskId: string, body: Json) {
    const withCheck = { ...body, check_id: body.check_id || commandIdFor("check") };
    return this.request<Json>(`${workerTask(projectId, taskId)}/checks`, withCommand(withCheck));
  },
  cancelTaskCheck(this: ApiCore, projectId: string, taskId: string, checkId: string, expectedVersion: string, commandId?: string) {
    return this.request<Json>(
      `${workerTask(projectId, taskId)}/checks/${enc(checkId)}/cancel`,
      withCommand({ command_id: commandId, expected_version: expectedVersion }),
    );
  },
  runProcessResources(this: ApiCore, projectId: string, taskId: string, runId: string) {
    return this.request<Json>(`${runPath(projectId, taskId, runId)}/process-resources`);
  },
  runNativeBackground(this: ApiCore, projectId: string, taskId: string, runId: string) {
    return this.request<Json>(`${runPath(projectId, taskId, runId)}/native-background`);
  },
  runNativeQuota(this: ApiCore, projectId: string, taskId: string, runId: string) {
    return this.request<Json>(`${runPath(projectId, taskId, runId)}/native-quota`);
  },
  dispatchRules(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/dispatch-rules`);
  },
  saveDispatchRule(this: ApiCore, projectId: string, ruleId: string, body: Json & { expected_version: string }) {
    return this.request<Json>(
      `${projectPath(projectId)}/dispatch-rules/${enc(ruleId)}`,
      withCommand(body, "dispatch-rule"),
      "PUT",
    );
  },
  ruleEnforcement(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/rule-enforcement`);
  },
  setRuleEnforcement(this: ApiCore, projectId: string, expectedVersion: string, enabled: boolean, commandId?: string) {
    return this.request<Json>(
      `${projectPath(projectId)}/rule-enforcement`,
      withCommand({ command_id: commandId, expected_version: expectedVersion, enabled }),
      "PUT",
    );
  },
  plans(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/plans`);
  },
  plan(this: ApiCore, projectId: string, planId: string) {
    return this.request<Json>(`${projectPath(projectId)}/plans/${enc(planId)}`);
  },
  createPlan(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/plans`, withCommand(body));
  },
  updatePlan(this: ApiCore, projectId: string, planId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/plans/${enc(planId)}`, withCommand(body), "PUT");
  },
  materializePlan(this: ApiCore, projectId: string, planId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/plans/${enc(planId)}/materialize`, withCommand(body));
  },
  templates(this: ApiCore) {
    return this.request<Json>("/templates");
  },
  template(this: ApiCore, templateId: string, version?: string) {
    return this.request<Json>(`/templates/${enc(templateId)}${query([["version", version]])}`);
  },
  createTemplate(this: ApiCore, body: Json) {
    return this.request<Json>("/templates", withCommand({ copied_from: null, ...body }));
  },
  updateTemplate(this: ApiCore, templateId: string, body: Json) {
    return this.request<Json>(`/templates/${enc(templateId)}`, withCommand(body), "PUT");
  },
  copyTemplate(this: ApiCore, templateId: string, body: Json) {
    return this.request<Json>(`/templates/${enc(templateId)}/copy`, withCommand(body));
  },
  independentReview(this: ApiCore, projectId: string) {
    const base = (taskId: string) => `${workerTask(projectId, taskId)}/independent-review`;
    return {
      read: (taskId: string, after?: string) => this.request<Json>(base(taskId) + query([["after", after]])),
      settings: (taskId: string, body: Json) =>
        this.request<Json>(`${base(taskId)}/settings`, withCommand(body, "independent-review-setting")),
      request: (taskId: string, body: Json) =>
        this.request<Json>(`${base(taskId)}/requests`, withCommand(body, "independent-review-request")),
    };
  },
};
