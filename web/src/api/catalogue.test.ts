import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "./client";
import { jsonReply, recordingTransport } from "./testTransport";

const ORIGIN = "http://127.0.0.1:4000";
const P = "p/1"; // encodes as p%2F1
const E = "p%2F1";

type Row = [string, (c: ApiClient) => Promise<unknown>, string, string, string | null, number];

// operation, call, method, path after /api/v1, body keys (sorted, space-separated; null: no body), time-out
const rows: Row[] = [
  // service and installation
  ["service", (c) => c.service(), "GET", "/service", null, 12000],
  ["serviceConcurrency", (c) => c.serviceConcurrency(), "GET", "/service/concurrency", null, 12000],
  ["setServiceConcurrency", (c) => c.setServiceConcurrency({ expected_version: "3", limits: {} }), "PUT", "/service/concurrency", "command_id expected_version limits", 12000],
  ["storageLocations", (c) => c.storageLocations(), "GET", "/storage", null, 12000],
  ["openStorageLocation", (c) => c.openStorageLocation({ project_id: P, kind: "x" }), "POST", "/storage/open", "kind project_id", 12000],
  ["localBackups.list", (c) => c.localBackups().list(), "GET", "/local-backups", null, 12000],
  ["localBackups.preview", (c) => c.localBackups().preview({ a: 1 }), "POST", "/local-backups/preview", "a", 60000],
  ["localBackups.create", (c) => c.localBackups().create("pv"), "POST", "/local-backups/create", "confirmed preview_id", 180000],
  ["localBackups.restorePreview", (c) => c.localBackups().restorePreview("b"), "POST", "/local-backups/restore-preview", "backup_id", 120000],
  ["appUpdate", (c) => c.appUpdate(), "GET", "/app/update", null, 12000],
  ["checkAppUpdate", (c) => c.checkAppUpdate(), "POST", "/app/update/check", "", 20000],
  ["downloadAppUpdate", (c) => c.downloadAppUpdate(), "POST", "/app/update/download", "", 20000],
  ["installAppUpdate", (c) => c.installAppUpdate(), "POST", "/app/update/install", "", 20000],
  ["openAppUpdateDownload", (c) => c.openAppUpdateDownload(), "POST", "/app/update/open-download", "", 15000],
  ["publishHtmlSandbox", (c) => c.publishHtmlSandbox("<p>", "t"), "POST", "/html-sandbox", "html title", 12000],
  ["directoryPickerSupport", (c) => c.directoryPickerSupport(), "GET", "/directory-picker", null, 12000],
  ["startDirectoryPicker", (c) => c.startDirectoryPicker(), "POST", "/directory-picker", "request_id", 12000],
  ["directoryPicker", (c) => c.directoryPicker("r 1"), "GET", "/directory-picker/r%201", null, 12000],
  ["researchCuratedSkills", (c) => c.researchCuratedSkills({ category: "ml", q: "a b" }), "GET", "/research/curated-skills?category=ml&q=a%20b", null, 12000],
  ["researchCuratedSkills empty", (c) => c.researchCuratedSkills({ category: "", q: "" }), "GET", "/research/curated-skills", null, 12000],
  ["parseOrxLines", (c) => c.parseOrxLines({ text: "x" }), "POST", "/research/orx/parse", "text", 12000],
  // projects and conversations
  ["projects", (c) => c.projects(), "GET", "/projects", null, 12000],
  ["projects with conversations", (c) => c.projects({ includeConversations: true }), "GET", "/projects?include=conversations", null, 12000],
  ["registerProject", (c) => c.registerProject("/home/u/research/alpha/"), "POST", "/projects", "command_id name workspace", 12000],
  ["createProject", (c) => c.createProject({ name: "n", workspace: "/w" }), "POST", "/projects/create", "command_id name workspace", 12000],
  ["reconcileProjectCreation", (c) => c.reconcileProjectCreation("command-x", "/w"), "POST", "/projects/create/command-x/reconcile", "command_id confirm_existing expected_workspace", 12000],
  ["openScratchProject", (c) => c.openScratchProject(), "POST", "/projects/scratch", "command_id create_conversation name", 12000],
  ["openProject", (c) => c.openProject(P), "POST", `/projects/${E}/open`, "command_id", 12000],
  ["project", (c) => c.project(P), "GET", `/projects/${E}`, null, 12000],
  ["conversations", (c) => c.conversations(P), "GET", `/projects/${E}/conversations`, null, 12000],
  ["createConversation", (c) => c.createConversation(P), "POST", `/projects/${E}/conversations`, "command_id name", 12000],
  ["forkConversation", (c) => c.forkConversation(P, "c 1", { source_message_id: "m" }), "POST", `/projects/${E}/conversations/c%201/fork`, "command_id source_message_id", 12000],
  ["renameConversation", (c) => c.renameConversation(P, "c", "n"), "POST", `/projects/${E}/conversations/c/rename`, "command_id name", 12000],
  ["setConversationFlags", (c) => c.setConversationFlags(P, "c", { pinned: true }), "PUT", `/projects/${E}/conversations/c/flags`, "pinned", 12000],
  ["resolveConversation", (c) => c.resolveConversation("c", { includeExcerpt: true }), "GET", "/conversations/resolve/c?include_excerpt=true", null, 12000],
  ["sessions", (c) => c.sessions("9"), "GET", "/sessions?limit=50&after=9", null, 12000],
  ["sessions narrowed", (c) => c.forProject(P).sessions(), "GET", `/projects/${E}/sessions?limit=50`, null, 12000],
  ["projectDiagnostics", (c) => c.projectDiagnostics(P), "GET", `/projects/${E}/diagnostics`, null, 12000],
  ["projectRelocation", (c) => c.projectRelocation(P, "cmd"), "GET", `/projects/${E}/relocation?command=cmd`, null, 12000],
  ["previewProjectRelocation", (c) => c.previewProjectRelocation(P, "/n"), "POST", `/projects/${E}/relocation/preview`, "new_workspace", 12000],
  ["relocateProject", (c) => c.relocateProject(P, "tk"), "POST", `/projects/${E}/relocation`, "command_id token", 12000],
  ["undoProjectRelocation", (c) => c.undoProjectRelocation(P, "cmd"), "POST", `/projects/${E}/relocation/undo`, "command_id", 12000],
  ["uiDrafts", (c) => c.uiDrafts(P), "GET", `/projects/${E}/ui-drafts`, null, 12000],
  ["saveUiDraft", (c) => c.saveUiDraft(P, { kind: "k", key: "x", expected_version: "1", value: null }), "PUT", `/projects/${E}/ui-drafts`, "expected_version key kind value write_id", 12000],
  ["usagePricing", (c) => c.usagePricing(P), "GET", `/projects/${E}/usage-pricing`, null, 12000],
  ["setUsagePricing", (c) => c.setUsagePricing(P, { expected_version: "1", configuration: {} }), "PUT", `/projects/${E}/usage-pricing`, "command_id configuration expected_version", 12000],
  // coordinator, messages and decisions
  ["selectCoordinator", (c) => c.selectCoordinator(P, { expected_version: "1", instance_id: "i", executor_ids: [], mode: "fine" }), "POST", `/projects/${E}/coordinator`, "command_id executor_ids expected_version instance_id mode", 12000],
  ["previewCoordinator", (c) => c.previewCoordinator(P, { instance_id: "i" }), "POST", `/projects/${E}/coordinator/preview`, "instance_id", 12000],
  ["authorize", (c) => c.authorize(P, { expected_version: "1", max_turns: 0 }), "POST", `/projects/${E}/authorize`, "command_id expected_version max_turns", 12000],
  ["controlProject", (c) => c.controlProject(P, { expected_version: "1", action: "pause", scope: { kind: "project" } }), "POST", `/projects/${E}/control`, "action command_id expected_version scope", 12000],
  ["coordinatorWakeup", (c) => c.coordinatorWakeup(P, { action: "send", up_to_sequence: "4" }), "POST", `/projects/${E}/coordinator-wakeup`, "action command_id up_to_sequence", 12000],
  ["recoverProject", (c) => c.recoverProject(P, { expected_version: "1", session_id: "s" }), "POST", `/projects/${E}/recovery`, "acknowledge_uncertain_effects command_id confirm_process_stopped expected_version session_id", 12000],
  ["recoverSession", (c) => c.recoverSession(P, { expected_version: "1", session_id: "s", action: "continue" }), "POST", `/projects/${E}/session-recovery`, "action command_id effects_checked expected_version process_stopped reason session_id", 12000],
  ["messages", (c) => c.messages(P, "12"), "GET", `/projects/${E}/messages?limit=50&after=12`, null, 12000],
  ["sendMessage", (c) => c.sendMessage(P, { expected_version: "1", text: "hi" }), "POST", `/projects/${E}/messages`, "command_id expected_version text", 12000],
  ["sendMessage with evidence", (c) => c.sendMessage(P, { expected_version: "1", text: "hi", evidence_refs: [{}] }), "POST", `/projects/${E}/messages`, "command_id evidence_refs expected_version text", 140000],
  ["queueCurrentMessageNext", (c) => c.queueCurrentMessageNext(P, "m", "1"), "POST", `/projects/${E}/messages/m/next`, "command_id expected_version", 12000],
  ["redeliverTurn", (c) => c.redeliverTurn(P, "t", "1"), "POST", `/projects/${E}/turns/t/redeliver`, "command_id expected_version", 12000],
  ["answer", (c) => c.answer(P, "q", { text: "yes" }), "POST", `/projects/${E}/questions/q/answer`, "command_id text", 12000],
  ["answer cancel", (c) => c.answer(P, "q", { cancel: true }), "POST", `/projects/${E}/questions/q/answer`, "cancel command_id", 12000],
  ["decide", (c) => c.decide(P, "a", { decision: "deny", reason: "r" }), "POST", `/projects/${E}/approvals/a`, "command_id decision reason", 12000],
  ["askSideQuestion", (c) => c.askSideQuestion(P, "why"), "POST", `/projects/${E}/side-questions`, "command_id question", 12000],
  ["feed main", (c) => c.feed(P, { since: "10" }), "GET", `/projects/${E}/feed?scope=main&since=10`, null, 12000],
  ["feed run", (c) => c.feed(P, { scope: "run", task: "t", run: "r", before: "5", limit: 20 }), "GET", `/projects/${E}/feed?scope=run&task=t&run=r&before=5&limit=20`, null, 12000],
  ["activity", (c) => c.activity(P, "a"), "GET", `/projects/${E}/activities/a`, null, 12000],
  ["activityDetail", (c) => c.activityDetail(P, "a", "d"), "GET", `/projects/${E}/activities/a/details/d`, null, 12000],
  ["coordinatorProcessResources", (c) => c.coordinatorProcessResources(P), "GET", `/projects/${E}/process-resources`, null, 12000],
  ["coordinatorNativeBackground", (c) => c.coordinatorNativeBackground(P), "GET", `/projects/${E}/native-background`, null, 12000],
  ["coordinatorNativeQuota", (c) => c.coordinatorNativeQuota(P), "GET", `/projects/${E}/native-quota`, null, 12000],
  // agent instances and runtimes
  ["instances", (c) => c.instances(P), "GET", `/projects/${E}/instances`, null, 12000],
  ["saveInstance", (c) => c.saveInstance(P, "i", { expected_version: "0", label: "l", runtime: "r", model: null, instructions: null }), "PUT", `/projects/${E}/instances/i`, "command_id expected_version instructions label model runtime", 12000],
  ["instanceLaunch", (c) => c.instanceLaunch(P, "i"), "GET", `/projects/${E}/instances/i/launch`, null, 12000],
  ["saveInstanceLaunch", (c) => c.saveInstanceLaunch(P, "i", { expected_version: "1", executable: "x" }), "PUT", `/projects/${E}/instances/i/launch`, "command_id executable expected_version", 12000],
  ["nativeProfile", (c) => c.nativeProfile(P, "i"), "GET", `/projects/${E}/instances/i/profile`, null, 12000],
  ["previewNativeProfile", (c) => c.previewNativeProfile(P, "i", { runtime: "r" }), "POST", `/projects/${E}/instances/i/profile/preview`, "selection", 12000],
  ["saveNativeProfile", (c) => c.saveNativeProfile(P, "i", { expected_version: "1", selection: {}, consent: {} }), "PUT", `/projects/${E}/instances/i/profile`, "command_id consent expected_version selection", 12000],
  ["restartInstance", (c) => c.restartInstance(P, "i", { expected_instance_version: "1", target_revision: "2", when: "now" }), "POST", `/projects/${E}/instances/i/restart`, "command_id expected_instance_version target_revision when", 12000],
  ["agentModels", (c) => c.agentModels(P, "codex", "i"), "GET", `/projects/${E}/agent-models/codex?instance=i`, null, 12000],
  ["agentRuntimes", (c) => c.agentRuntimes(), "GET", "/agent-runtimes", null, 45000],
  ["agentRuntimes refresh", (c) => c.agentRuntimes({ refresh: true }), "GET", "/agent-runtimes?refresh=1", null, 45000],
  ["agentRuntimeLogin", (c) => c.agentRuntimeLogin(["a"], P), "POST", "/agent-runtimes/login-status", "project_id runtimes", 25000],
  ["setAgentRuntimeExecutablePath", (c) => c.setAgentRuntimeExecutablePath("r", "/bin/x"), "POST", "/agent-runtimes/r/executable-path", "path", 20000],
  ["clearAgentRuntimeExecutablePath", (c) => c.clearAgentRuntimeExecutablePath("r"), "DELETE", "/agent-runtimes/r/executable-path", "", 12000],
  ["checkAgentRuntimeVersion", (c) => c.checkAgentRuntimeVersion("r"), "POST", "/agent-runtimes/r/version", "", 20000],
  ["nativeLoginTerminal", (c) => c.nativeLoginTerminal("r", { project_id: P, instance_id: "i" }), "GET", `/agent-runtimes/r/login-terminal?project_id=${E}&instance_id=i`, null, 12000],
  ["openNativeLoginTerminal", (c) => c.openNativeLoginTerminal("r", { scope: { project_id: P } }), "POST", "/agent-runtimes/r/login-terminal", "expected project_id", 30000],
  ["agentCatalog", (c) => c.agentCatalog(), "GET", "/agent-config/catalog", null, 12000],
  // team
  ["teamOverview", (c) => c.teamOverview(P), "GET", `/projects/${E}/team-overview`, null, 12000],
  ["team", (c) => c.team(P), "GET", `/projects/${E}/team`, null, 12000],
  ["teamEnabled", (c) => c.teamEnabled(P), "GET", `/projects/${E}/team/enabled`, null, 12000],
  ["setTeamEnabled", (c) => c.setTeamEnabled(P, true), "PUT", `/projects/${E}/team/enabled`, "command_id enabled", 12000],
  ["setParallelLimit", (c) => c.setParallelLimit(P, null), "PUT", `/projects/${E}/team/parallel-limit`, "command_id limit", 12000],
  ["setReturnGather", (c) => c.setReturnGather(P, 5), "PUT", `/projects/${E}/team/return-gather`, "command_id seconds", 12000],
  ["setModelChoice", (c) => c.setModelChoice(P, "i", "m"), "PUT", `/projects/${E}/team/model-choice`, "choice command_id instance_id", 12000],
  ["checkTeam", (c) => c.checkTeam(P, ["i"]), "POST", `/projects/${E}/team/check`, "instance_ids", 12000],
  ["teamLogin", (c) => c.teamLogin(P), "POST", `/projects/${E}/team/login`, "", 12000],
  ["assembleTeam", (c) => c.assembleTeam(P), "POST", `/projects/${E}/team/assemble`, "command_id", 12000],
  ["enableTeamRuntime", (c) => c.enableTeamRuntime(P, "r"), "POST", `/projects/${E}/team/enable`, "command_id runtime", 12000],
  ["conversationTeamPreferences", (c) => c.conversationTeamPreferences(P), "GET", `/projects/${E}/team/preferences`, null, 12000],
  ["saveConversationTeamPreferences", (c) => c.saveConversationTeamPreferences(P, { a: 1 }), "PUT", `/projects/${E}/team/preferences`, "a", 12000],
  // tasks, runs, plans and rules
  ["tasks unnarrowed", (c) => c.tasks(), "GET", "/tasks?limit=50", null, 12000],
  ["tasks", (c) => c.forProject(P).tasks("7"), "GET", `/projects/${E}/task-records?limit=50&after=7`, null, 12000],
  ["task", (c) => c.forProject(P).task("t/1"), "GET", `/projects/${E}/task-records/t%2F1`, null, 12000],
  ["audit", (c) => c.forProject(P).audit("t"), "GET", `/projects/${E}/task-records/t/audit?limit=50`, null, 12000],
  ["create", (c) => c.forProject(P).create({ command_id: "c", title: "x" }), "POST", `/projects/${E}/task-records`, "command_id title", 12000],
  ["command", (c) => c.forProject(P).command("t", { command_id: "c" }), "POST", `/projects/${E}/task-records/t/commands`, "command_id", 12000],
  ["dispatchTask", (c) => c.forProject(P).dispatchTask("t", { expected_version: "1", revision: 2, instance_id: "i", reason: "r" }), "POST", `/projects/${E}/task-records/t/dispatch`, "command_id expected_version instance_id reason revision", 12000],
  ["deliverRevision", (c) => c.forProject(P).deliverRevision("t", { expected_version: "1", revision: 2, run_id: "r", reason: "x" }), "POST", `/projects/${E}/task-records/t/revision-delivery`, "command_id expected_version reason revision run_id", 12000],
  ["reviewTask", (c) => c.forProject(P).reviewTask("t", { expected_version: "1" }), "POST", `/projects/${E}/task-records/t/review`, "command_id expected_version", 12000],
  ["executionPreview", (c) => c.forProject(P).executionPreview("t", "i", 3), "GET", `/projects/${E}/task-records/t/execution-preview?instance_id=i&revision=3`, null, 12000],
  ["grantRunBudget", (c) => c.forProject(P).grantRunBudget("t", "r", { expected_version: "1", expected_limit: 5, new_limit: 9, reason: "x" }), "POST", `/projects/${E}/task-records/t/runs/r/budget`, "command_id expected_limit expected_version new_limit reason", 12000],
  ["taskExecutionPolicy", (c) => c.forProject(P).taskExecutionPolicy("t"), "GET", `/projects/${E}/task-records/t/execution-policy`, null, 12000],
  ["setTaskExecutionPolicy", (c) => c.forProject(P).setTaskExecutionPolicy("t", { expected_version: "1", expected_policy_version: "0", policy: {} }), "POST", `/projects/${E}/task-records/t/execution-policy`, "command_id expected_policy_version expected_version policy", 12000],
  ["dispatchRulePreview", (c) => c.forProject(P).dispatchRulePreview("t", { revision: 1 }), "POST", `/projects/${E}/task-records/t/dispatch-preview`, "revision", 12000],
  ["dispatchByRule", (c) => c.forProject(P).dispatchByRule("t", { expected_version: "1", revision: 1, reason: "r", expected_selection: {} }), "POST", `/projects/${E}/task-records/t/dispatch-by-rule`, "command_id expected_selection expected_version reason revision", 12000],
  ["runSideEffectChecks", (c) => c.forProject(P).runSideEffectChecks("t", "r"), "GET", `/projects/${E}/task-records/t/runs/r/side-effect-checks`, null, 12000],
  ["recordRunSideEffectCheck", (c) => c.forProject(P).recordRunSideEffectCheck("t", "r", { expected_version: "1", observed_terminal_state: "s", conclusion: "c", evidence: "e" }), "POST", `/projects/${E}/task-records/t/runs/r/side-effect-checks`, "check_id command_id conclusion evidence expected_version observed_terminal_state", 12000],
  ["revokeGovernedAuthorization", (c) => c.forProject(P).revokeGovernedAuthorization("t", "a", { expected_version: "1", reason: "r" }), "POST", `/projects/${E}/task-records/t/authorizations/a/revoke`, "command_id expected_version reason", 12000],
  ["taskChanges", (c) => c.taskChanges(P, "t", "r"), "GET", `/projects/${E}/tasks/t/changes?run=r`, null, 12000],
  ["workers", (c) => c.workers(P), "GET", `/projects/${E}/tasks`, null, 12000],
  ["workerMessages", (c) => c.workerMessages(P, "t"), "GET", `/projects/${E}/tasks/t/messages?limit=50`, null, 12000],
  ["sendWorkerMessage", (c) => c.sendWorkerMessage(P, "t", { run_id: "r", text: "x" }), "POST", `/projects/${E}/tasks/t/messages`, "command_id run_id text", 12000],
  ["scheduledChecks", (c) => c.scheduledChecks(P, "t"), "GET", `/projects/${E}/tasks/t/checks`, null, 12000],
  ["scheduleTaskCheck", (c) => c.scheduleTaskCheck(P, "t", { expected_version: "1", run_id: "r", revision: 1, expected_task_version: "2", due_at_ms: "99", text: "x" }), "POST", `/projects/${E}/tasks/t/checks`, "check_id command_id due_at_ms expected_task_version expected_version revision run_id text", 12000],
  ["cancelTaskCheck", (c) => c.cancelTaskCheck(P, "t", "k", "1"), "POST", `/projects/${E}/tasks/t/checks/k/cancel`, "command_id expected_version", 12000],
  ["runProcessResources", (c) => c.runProcessResources(P, "t", "r"), "GET", `/projects/${E}/tasks/t/runs/r/process-resources`, null, 12000],
  ["runNativeBackground", (c) => c.runNativeBackground(P, "t", "r"), "GET", `/projects/${E}/tasks/t/runs/r/native-background`, null, 12000],
  ["runNativeQuota", (c) => c.runNativeQuota(P, "t", "r"), "GET", `/projects/${E}/tasks/t/runs/r/native-quota`, null, 12000],
  ["dispatchRules", (c) => c.dispatchRules(P), "GET", `/projects/${E}/dispatch-rules`, null, 12000],
  ["saveDispatchRule", (c) => c.saveDispatchRule(P, "d", { expected_version: "0", definition: {} }), "PUT", `/projects/${E}/dispatch-rules/d`, "command_id definition expected_version", 12000],
  ["ruleEnforcement", (c) => c.ruleEnforcement(P), "GET", `/projects/${E}/rule-enforcement`, null, 12000],
  ["setRuleEnforcement", (c) => c.setRuleEnforcement(P, "1", true), "PUT", `/projects/${E}/rule-enforcement`, "command_id enabled expected_version", 12000],
  ["plans", (c) => c.plans(P), "GET", `/projects/${E}/plans`, null, 12000],
  ["plan", (c) => c.plan(P, "pl"), "GET", `/projects/${E}/plans/pl`, null, 12000],
  ["createPlan", (c) => c.createPlan(P, { plan_id: "pl", template_ref: {}, definition: {}, role_bindings: {} }), "POST", `/projects/${E}/plans`, "command_id definition plan_id role_bindings template_ref", 12000],
  ["updatePlan", (c) => c.updatePlan(P, "pl", { expected_version: "1", definition: {}, role_bindings: {} }), "PUT", `/projects/${E}/plans/pl`, "command_id definition expected_version role_bindings", 12000],
  ["materializePlan", (c) => c.materializePlan(P, "pl", { expected_version: "1" }), "POST", `/projects/${E}/plans/pl/materialize`, "command_id expected_version", 12000],
  ["templates", (c) => c.templates(), "GET", "/templates", null, 12000],
  ["template", (c) => c.template("tp", "3"), "GET", "/templates/tp?version=3", null, 12000],
  ["createTemplate", (c) => c.createTemplate({ template_id: "tp", definition: {} }), "POST", "/templates", "command_id copied_from definition template_id", 12000],
  ["updateTemplate", (c) => c.updateTemplate("tp", { expected_version: "1", definition: {} }), "PUT", "/templates/tp", "command_id definition expected_version", 12000],
  ["copyTemplate", (c) => c.copyTemplate("tp", { expected_version: "1", new_template_id: "n", name: "x" }), "POST", "/templates/tp/copy", "command_id expected_version name new_template_id", 12000],
  ["independentReview.read", (c) => c.independentReview(P).read("t", "4"), "GET", `/projects/${E}/tasks/t/independent-review?after=4`, null, 12000],
  ["independentReview.settings", (c) => c.independentReview(P).settings("t", { enabled: false }), "POST", `/projects/${E}/tasks/t/independent-review/settings`, "command_id enabled", 12000],
  ["independentReview.request", (c) => c.independentReview(P).request("t", { revision: 1 }), "POST", `/projects/${E}/tasks/t/independent-review/requests`, "command_id revision", 12000],
  // materials
  ["materials", (c) => c.materials(P), "GET", `/projects/${E}/materials`, null, 12000],
  ["materials paged", (c) => c.materials(P, { after: "5", limit: 10 }), "GET", `/projects/${E}/materials?after=5&limit=10`, null, 12000],
  ["material", (c) => c.material(P, "m", "2"), "GET", `/projects/${E}/materials/m?version=2`, null, 12000],
  ["materialVersions", (c) => c.materialVersions(P, "m"), "GET", `/projects/${E}/materials/m/versions`, null, 12000],
  ["createMaterial", (c) => c.createMaterial(P, { title: "t", category: "c", tags: [], content: {}, change_note: "n", origin: null, inputs: [] }), "POST", `/projects/${E}/materials`, "category change_note command_id content inputs material_id origin tags title", 12000],
  ["updateMaterial", (c) => c.updateMaterial(P, "m", { expected_version: "1", title: "t" }), "PUT", `/projects/${E}/materials/m`, "command_id expected_version title", 12000],
  ["publishedMaterials", (c) => c.publishedMaterials(P), "GET", `/projects/${E}/published-materials`, null, 12000],
  ["publishMaterial", (c) => c.publishMaterial(P, "m", "2"), "POST", `/projects/${E}/materials/m/publish`, "command_id version", 12000],
  ["importMaterial", (c) => c.importMaterial(P, "pub"), "POST", `/projects/${E}/material-imports`, "command_id material_id publication_id", 12000],
  ["materialTextExcerpt", (c) => c.materialTextExcerpt(P, "m", { version: "1", start_line: 1 }), "POST", `/projects/${E}/materials/m/excerpt`, "cursor range version", 12000],
  ["materialPdfExcerpt", (c) => c.materialPdfExcerpt(P, "m", { version: "1", page: 2 }), "POST", `/projects/${E}/materials/m/pdf-excerpt`, "cursor page version", 20000],
  ["resolveMaterialEvidence", (c) => c.resolveMaterialEvidence(P, {}), "POST", `/projects/${E}/materials/evidence/resolve`, "reference", 20000],
  ["materialEvidenceHistory", (c) => c.materialEvidenceHistory(P, "m", "2"), "GET", `/projects/${E}/materials/evidence?material_id=m&version=2&limit=20`, null, 12000],
  ["taskMaterials", (c) => c.taskMaterials(P, "t", { limit: 5 }), "GET", `/projects/${E}/tasks/t/materials?limit=5`, null, 12000],
  ["runMaterials", (c) => c.runMaterials(P, "t", "r", { kind: "x" }), "GET", `/projects/${E}/tasks/t/runs/r/materials?kind=x`, null, 12000],
  ["setTaskMaterials", (c) => c.setTaskMaterials(P, "t", { expected_task_version: "1", expected_version: "2", inputs: [] }), "PUT", `/projects/${E}/tasks/t/materials`, "command_id expected_task_version expected_version inputs", 12000],
  ["materialComments.list", (c) => c.materialComments(P).list("m", "1", "a"), "GET", `/projects/${E}/material-comments?material_id=m&version=1&limit=20&after=a`, null, 12000],
  ["materialComments.pending", (c) => c.materialComments(P).pending(), "GET", `/projects/${E}/material-comments/open?limit=20`, null, 12000],
  ["materialComments.read", (c) => c.materialComments(P).read("th"), "GET", `/projects/${E}/material-comments/th`, null, 12000],
  ["materialComments.create", (c) => c.materialComments(P).create({ a: 1 }), "POST", `/projects/${E}/material-comments`, "a", 12000],
  ["materialComments.reply", (c) => c.materialComments(P).reply({ a: 1 }), "POST", `/projects/${E}/material-comment-replies`, "a", 12000],
  ["materialComments.setStatus", (c) => c.materialComments(P).setStatus({ a: 1 }), "POST", `/projects/${E}/material-comment-status`, "a", 12000],
  ["knowledge.conventions", (c) => c.knowledge(P).conventions(), "GET", `/projects/${E}/conventions`, null, 12000],
  ["knowledge.adopt", (c) => c.knowledge(P).adopt({ a: 1 }), "POST", `/projects/${E}/conventions/adoptions`, "a", 12000],
  ["knowledge.clear", (c) => c.knowledge(P).clear({ a: 1 }), "POST", `/projects/${E}/conventions/clear`, "a", 12000],
  ["experimentLedger.list", (c) => c.experimentLedger(P).list(), "GET", `/projects/${E}/experiment-ledgers`, null, 12000],
  ["experimentLedger.read", (c) => c.experimentLedger(P).read("l", { version: "2" }), "GET", `/projects/${E}/experiment-ledgers/l?version=2`, null, 12000],
  ["experimentLedger.create", (c) => c.experimentLedger(P).create({ a: 1 }), "POST", `/projects/${E}/experiment-ledgers`, "a", 12000],
  ["experimentLedger.propose", (c) => c.experimentLedger(P).propose({ a: 1 }), "POST", `/projects/${E}/experiment-ledger-proposals`, "a", 12000],
  ["experimentLedger.accept", (c) => c.experimentLedger(P).accept({ a: 1 }), "POST", `/projects/${E}/experiment-ledger-adoptions`, "a", 12000],
  ["experimentLedger.decline", (c) => c.experimentLedger(P).decline({ a: 1 }), "POST", `/projects/${E}/experiment-ledger-declines`, "a", 12000],
  ["experimentLedger.resume", (c) => c.experimentLedger(P).resume(), "POST", `/projects/${E}/experiment-ledger-resume`, "command_id", 12000],
  // workspace files, search, git, diagrams, snapshots, skills
  ["listWorkspaceEntries", (c) => c.listWorkspaceEntries(P, "src/a b"), "GET", `/projects/${E}/files/entries?dir=src%2Fa%20b`, null, 12000],
  ["listWorkspaceEntries root", (c) => c.listWorkspaceEntries(P), "GET", `/projects/${E}/files/entries`, null, 12000],
  ["workspaceFileSearch", (c) => c.workspaceFileSearch(P, "x&y"), "GET", `/projects/${E}/files/search?query=x%26y`, null, 12000],
  ["projectSearch", (c) => c.projectSearch(P, "x"), "GET", `/projects/${E}/search?query=x`, null, 12000],
  ["openWorkspaceFileEditor", (c) => c.openWorkspaceFileEditor(P, "", 3), "POST", `/projects/${E}/files/open-editor`, "line path", 12000],
  ["revealWorkspacePath", (c) => c.revealWorkspacePath(P), "POST", `/projects/${E}/files/reveal`, "", 12000],
  ["openWorkspaceTerminal", (c) => c.openWorkspaceTerminal(P, "src"), "POST", `/projects/${E}/files/open-terminal`, "path", 20000],
  ["gitStatus", (c) => c.gitStatus(P), "GET", `/projects/${E}/git-status`, null, 12000],
  ["gitLog", (c) => c.gitLog(P, 30), "GET", `/projects/${E}/git-log?limit=30`, null, 12000],
  ["projectGitStage", (c) => c.projectGitStage(P, "stage", [" a ", "a", ""]), "POST", `/projects/${E}/git/stage`, "action paths", 12000],
  ["projectGitCommit", (c) => c.projectGitCommit(P, "msg", null), "POST", `/projects/${E}/git/commit`, "confirm expected_head message", 35000],
  ["projectGitPush", (c) => c.projectGitPush(P, "abc"), "POST", `/projects/${E}/git/push`, "confirm expected_head", 125000],
  ["diagrams", (c) => c.diagrams(P, { prefix: "d/", limit: 5 }), "GET", `/projects/${E}/diagrams?prefix=d%2F&limit=5`, null, 20000],
  ["diagramWrite", (c) => c.diagramWrite(P, { path: "a.drawio", xml: "<x/>", must_not_exist: true }), "PUT", `/projects/${E}/diagrams/content`, "create_if_missing expected_etag must_not_exist path xml", 30000],
  ["diagramOps", (c) => c.diagramOps(P, { ops: [] }), "POST", `/projects/${E}/diagrams/ops`, "ops", 30000],
  ["diagramRename", (c) => c.diagramRename(P, "a", "b"), "POST", `/projects/${E}/diagrams/rename`, "expected_etag new_path path", 20000],
  ["diagramRead", (c) => c.diagramRead(P, "a b.drawio", { page: "2" }), "GET", `/projects/${E}/diagrams/content?path=a%20b.drawio&page=2`, null, 20000],
  ["diagramDelete", (c) => c.diagramDelete(P, "a"), "DELETE", `/projects/${E}/diagrams/content?path=a`, null, 20000],
  ["listTimeTravel", (c) => c.listTimeTravel(P), "GET", `/projects/${E}/time-travel`, null, 12000],
  ["captureTimeTravelSnapshot", (c) => c.captureTimeTravelSnapshot(P, { label: "l" }), "POST", `/projects/${E}/time-travel/snapshot`, "conversation_id label turn_id", 12000],
  ["previewTimeTravelRestore", (c) => c.previewTimeTravelRestore(P, "s"), "POST", `/projects/${E}/time-travel/preview`, "conversation_id snapshot_id", 12000],
  ["applyTimeTravelRestore", (c) => c.applyTimeTravelRestore(P, { target_snapshot_id: "s", expected_revision: "3" }), "POST", `/projects/${E}/time-travel/restore`, "conversation_id expected_revision target_snapshot_id", 12000],
  ["listCuratedSkills", (c) => c.listCuratedSkills(P, true), "GET", `/projects/${E}/skills/curated?include_archived=true`, null, 12000],
  ["saveCuratedSkill", (c) => c.saveCuratedSkill(P, { a: 1 }), "POST", `/projects/${E}/skills/curated`, "a", 12000],
  ["archiveCuratedSkill", (c) => c.archiveCuratedSkill(P, "s", "old"), "POST", `/projects/${E}/skills/curated/s/archive`, "actor reason", 12000],
  ["restoreCuratedSkill", (c) => c.restoreCuratedSkill(P, "s", { a: 1 }), "POST", `/projects/${E}/skills/curated/s/restore`, "a", 12000],
  ["readCuratedSkillRevision", (c) => c.readCuratedSkillRevision(P, "s", 4), "GET", `/projects/${E}/skills/curated/s/revisions/4`, null, 12000],
  ["validateContextManifest", (c) => c.validateContextManifest(P, { a: 1 }), "POST", `/projects/${E}/context-manifest/validate`, "a", 12000],
  // agent resources
  ["resources", (c) => c.resources(), "GET", "/agent-config/resources", null, 12000],
  ["onDemandResources", (c) => c.onDemandResources(), "GET", "/agent-config/resources/on-demand", null, 12000],
  ["localResources", (c) => c.localResources(), "GET", "/agent-config/resources/local", null, 12000],
  ["previewLocalResource", (c) => c.previewLocalResource({ local_id: "l", resource_id: "r", name: "n" }), "POST", "/agent-config/resources/local/preview", "local_id name resource_id", 12000],
  ["importLocalResource", (c) => c.importLocalResource("pv", "r"), "POST", "/agent-config/resources/local/import", "command_id confirmed preview_id resource_id", 12000],
  ["putResource", (c) => c.putResource("r", { name: "n" }), "PUT", "/agent-config/resources/r", "command_id name", 12000],
  ["deleteResource", (c) => c.deleteResource("r"), "POST", "/agent-config/resources/r/delete", "command_id", 12000],
  ["resourceOperation", (c) => c.resourceOperation("resource-command-1"), "GET", "/agent-config/resources/operations/resource-command-1", null, 12000],
  ["builtinResources", (c) => c.builtinResources(), "GET", "/agent-config/resources/builtin", null, 12000],
  ["builtinSkillText", (c) => c.builtinSkillText("s", "SKILL.md"), "GET", "/agent-config/resources/builtin/skills/s?file=SKILL.md", null, 12000],
  ["resourceRouting", (c) => c.resourceRouting(), "GET", "/agent-config/resources/routing", null, 12000],
  ["routeResource", (c) => c.routeResource("r", "skill", true), "PUT", "/agent-config/resources/routing/r", "enabled kind", 12000],
  ["routeNativeMcp", (c) => c.routeNativeMcp(true), "PUT", "/agent-config/resources/routing", "native_mcp_on_demand", 12000],
  ["checkMcp", (c) => c.checkMcp("r"), "POST", "/agent-config/resources/r/check", "", 70000],
  ["previewRemoteSkill", (c) => c.resourceExtensions().previewRemoteSkill({ repository: "g", revision: "main", directory: "d" }), "POST", "/agent-config/resources/remote-skills/preview", "directory repository revision", 100000],
  ["importRemoteSkill", (c) => c.resourceExtensions().importRemoteSkill({ a: 1 }), "POST", "/agent-config/resources/remote-skills/import", "a", 12000],
  ["reviewSkill", (c) => c.resourceExtensions().reviewSkill({}), "POST", "/agent-config/resources/skills/review", "bundle", 12000],
  ["savedSkillFile", (c) => c.resourceExtensions().savedSkillFile("r", "2", "a.md"), "GET", "/agent-config/resources/r/skill/file?version=2&file=a.md", null, 12000],
  ["enableImportedSkill", (c) => c.resourceExtensions().enableImportedSkill("r", "2"), "POST", "/agent-config/resources/r/skill/enable", "confirmed expected_version", 12000],
  ["oauthStatus", (c) => c.resourceExtensions().oauthStatus("r"), "GET", "/agent-config/resources/r/oauth", null, 12000],
  ["previewOAuth", (c) => c.resourceExtensions().previewOAuth("r"), "POST", "/agent-config/resources/r/oauth/preview", "authorization_server", 100000],
  ["startOAuth", (c) => c.resourceExtensions().startOAuth("r", { preview_id: "p", scopes: [], callback_port: 70000 }), "POST", "/agent-config/resources/r/oauth/start", "command_id confirmed preview_id scopes", 45000],
  ["logoutOAuth", (c) => c.resourceExtensions().logoutOAuth("r", 3), "POST", "/agent-config/resources/r/oauth/logout", "confirmed generation", 12000],
];

describe("endpoint catalogue", () => {
  let delays: number[];
  beforeEach(() => {
    delays = [];
    const real = globalThis.setTimeout;
    vi.spyOn(globalThis, "setTimeout").mockImplementation(((fn: () => void, ms?: number) => {
      delays.push(ms ?? 0);
      return real(fn, ms);
    }) as typeof setTimeout);
  });
  afterEach(() => vi.restoreAllMocks());

  it.each(rows)("%s", async (_name, call, method, path, bodyKeys, timeout) => {
    // Replies that belong to what was asked, for the endpoints that check it.
    const stub = recordingTransport((request) => {
      if (request.url.includes("/open")) return jsonReply(200, { project_id: P, conversation_id: "c" });
      if (request.method === "POST" && request.url.endsWith("/relocation")) {
        const sent = request.body as { command_id: string; token: string };
        return jsonReply(200, { project: { project_id: P }, command_id: sent.command_id, token: sent.token });
      }
      return jsonReply(200, { service_id: "s" });
    });
    await call(new ApiClient("tok", stub.transport, undefined, undefined, `${ORIGIN}/`));
    expect(stub.requests).toHaveLength(1);
    const sent = stub.last();
    expect(sent.method).toBe(method);
    expect(sent.url).toBe(`${ORIGIN}/api/v1${path}`);
    if (bodyKeys === null) {
      expect(sent.body).toBeUndefined();
      expect(sent.headers["content-type"]).toBeUndefined();
    } else {
      expect(Object.keys(sent.body as object).sort().join(" ")).toBe(bodyKeys);
      expect(sent.headers["content-type"]).toBe("application/json");
    }
    expect(delays).toContain(timeout);
    expect(sent.headers.authorization).toBe("Bearer tok");
  });

  it("fills the bodies the client fixes itself", async () => {
    const stub = recordingTransport(() => jsonReply(200, {}));
    const c = new ApiClient("tok", stub.transport, undefined, undefined, ORIGIN);
    await c.registerProject("/home/u/research/alpha/");
    await c.answer(P, "q", { text: "见附件", attachmentPaths: ["a.png", "b.txt"] });
    await c.projectGitStage(P, "stage", [" a ", "a", "", "b"]);
    await c.resourceExtensions().startOAuth("r", { preview_id: "p", scopes: ["x"], callback_port: 8080 });
    await c.reconcileProjectCreation("command-creation", "/w");
    const [register, answer, stage, oauth, reconcile] = stub.requests.map((r) => r.body as Record<string, unknown>);
    expect(register).toMatchObject({ workspace: "/home/u/research/alpha/", name: "alpha" });
    expect(register.command_id).toMatch(/^command-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(answer.text).toBe("见附件\n\n附件路径：\n- a.png\n- b.txt");
    expect(stage.paths).toEqual(["a", "b"]);
    expect(oauth).toMatchObject({ callback_port: 8080, confirmed: true });
    expect(oauth.command_id).toMatch(/^resource-oauth-/);
    // The path names the creation; confirming it is a command of its own.
    expect(stub.requests[4].url).toBe(`${ORIGIN}/api/v1/projects/create/command-creation/reconcile`);
    expect(reconcile).toMatchObject({ expected_workspace: "/w", confirm_existing: true });
    expect(reconcile.command_id).toMatch(/^command-/);
    expect(reconcile.command_id).not.toBe("command-creation");
  });

  it.each<[string, (c: ApiClient) => Promise<unknown>, Record<string, string>]>([
    ["reconcileProjectCreation", (c) => c.reconcileProjectCreation("command-creation", "/w", "given"), { command_id: "given" }],
    ["forkConversation", (c) => c.forkConversation(P, "c", {}, "given"), { command_id: "given" }],
    ["experimentLedger.resume", (c) => c.experimentLedger(P).resume("given"), { command_id: "given" }],
    ["importMaterial", (c) => c.importMaterial(P, "pub", "given", "mat-given"), { command_id: "given", material_id: "mat-given" }],
    ["createMaterial", (c) => c.createMaterial(P, { command_id: "given", material_id: "mat-given" }), { command_id: "given", material_id: "mat-given" }],
    ["registerAsMaterial", (c) => c.diagramSyncClient().registerAsMaterial(P, "a.drawio", { commandId: "given", materialId: "mat-given" }), { command_id: "given", material_id: "mat-given" }],
    ["answer", (c) => c.answer(P, "q", { text: "x", command_id: "given" }), { command_id: "given" }],
    ["sendMessage", (c) => c.sendMessage(P, { command_id: "given", expected_version: "1", text: "x" }), { command_id: "given" }],
  ])("%s sends the identifiers it is given", async (_name, call, expected) => {
    const stub = recordingTransport(() => jsonReply(200, {}));
    await call(new ApiClient("tok", stub.transport, undefined, undefined, ORIGIN));
    expect(stub.last().body).toMatchObject(expected);
  });
});
