// The MCP editor: form or JSON (switching converts), the save summary to
// confirm, one kept request per save, and the test of a saved server.

import { useState } from "react";
import { type ApiClient, ApiError, toApiError } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { CheckSaveButton } from "./CheckSaveButton";
import { sentCommands } from "./unsettledSaves";
import { retryWhileBusy } from "../api/retries";
import type { SubmissionController } from "../api/submission";
import { useSubmissionState } from "../api/useSubmission";
import { Button, Callout, Checkbox, Dialog, Field, Input, SecretInput, SecretTextarea, Tabs, Textarea, redactSecrets } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { conflictOutcome, mcpCheckMessage, resourcesOf, type ResourceRecord } from "./libraryRules";
import {
  MASK,
  MESSAGES,
  firstError,
  formFromDefinition,
  formFromJson,
  formToJson,
  mcpDefinition,
  mcpSentSecrets,
  saveSummary,
  validateMcp,
  type McpErrors,
  type McpForm,
  type Pair,
  type Saved,
} from "./mcpRules";
import { OAuthSection } from "./OAuthSection";

export interface McpEditing {
  resourceId: string;
  version: string;
  form: McpForm;
  saved: Saved;
}

function PairsEditor({ label, pairs, onChange, error }: { label: string; pairs: Pair[]; onChange(p: Pair[]): void; error?: string }) {
  const set = (index: number, change: Partial<Pair>) => onChange(pairs.map((p, i) => (i === index ? { ...p, ...change } : p)));
  return (
    <fieldset className="flex flex-col gap-1.5">
      <legend className="mb-1 text-[12px] font-medium text-fg-muted">{label}</legend>
      {pairs.map((pair, index) => (
        <div key={index} className="flex gap-2">
          <Input aria-label={`${label}名称 ${index + 1}`} value={pair.name} onChange={(e) => set(index, { name: e.target.value })} className="w-40" />
          <SecretInput
            aria-label={`${label}值 ${index + 1}`}
            value={pair.value}
            placeholder={pair.value === MASK ? "已保存" : undefined}
            onValueChange={(value) => set(index, { value })}
            className="flex-1"
          />
          <Button variant="ghost" size="sm" onClick={() => onChange(pairs.filter((_, i) => i !== index))}>
            删除
          </Button>
        </div>
      ))}
      <div>
        <Button variant="subtle" size="sm" onClick={() => onChange([...pairs, { name: "", value: "" }])}>
          添加{label}
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-[12px] text-danger">
          {error}
        </p>
      )}
    </fieldset>
  );
}

export function McpEditor({
  editing,
  client,
  controller,
  otherNames,
  onClose,
  onSending,
  onSaved,
}: {
  editing: McpEditing;
  client: ApiClient;
  /** The save's submission, kept by the library so that an unsettled save outlives the dialog. */
  controller: SubmissionController;
  otherNames: string[];
  onClose(): void;
  /** The editing as it is being sent: the dialog reopens with it while the outcome is unknown. */
  onSending(sent: McpEditing): void;
  onSaved(resource: ResourceRecord | null, name: string): void;
}) {
  const { connected, desktop } = useWorkbench();
  const [form, setForm] = useState<McpForm>(editing.form);
  const [version, setVersion] = useState(editing.version);
  const [mode, setMode] = useState<"form" | "json">("form");
  const [jsonText, setJsonText] = useState("");
  const [jsonError, setJsonError] = useState<string | null>(null);
  const [errors, setErrors] = useState<McpErrors>({});
  const [confirming, setConfirming] = useState(false);
  const [conflict, setConflict] = useState<{ message?: string; latest?: ResourceRecord } | null>(null);
  const [check, setCheck] = useState<{ ok: boolean; message: string } | null>(null);
  const [checking, setChecking] = useState(false);
  const state = useSubmissionState(controller);
  useTrackWork("MCP 配置尚未保存", "draft", true);

  const change = (patch: Partial<McpForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setConfirming(false);
  };

  const switchMode = (next: string) => {
    if (next === mode) return;
    if (next === "json") {
      setJsonText(formToJson(form));
      setJsonError(null);
      setMode("json");
      return;
    }
    const read = formFromJson(jsonText);
    if (!read.ok) {
      setJsonError(read.message);
      return;
    }
    setForm(read.form);
    setJsonError(null);
    setMode("form");
  };

  const currentForm = (): McpForm | null => {
    if (mode === "form") return form;
    const read = formFromJson(jsonText);
    if (!read.ok) {
      setJsonError(read.message);
      return null;
    }
    setJsonError(null);
    setForm(read.form);
    return read.form;
  };

  const review = () => {
    const current = currentForm();
    if (!current) return;
    const found = validateMcp(current, editing.saved, otherNames);
    setErrors(found);
    // In JSON mode the form's fields are not shown: the first problem shows under the JSON.
    if (mode === "json") setJsonError(firstError(found));
    if (firstError(found)) return;
    setConfirming(true);
  };

  const save = () => {
    const current = currentForm();
    if (!current || firstError(validateMcp(current, editing.saved, otherNames))) return;
    const definition = mcpDefinition(current, editing.saved);
    const secrets = mcpSentSecrets(definition);
    const expected = version || "0";
    if (controller.snapshot().locked) return;
    onSending({ ...editing, version: expected, form: current });
    void controller.execute(
      (ids) => {
        const commandId = ids.command("resource-command");
        sentCommands.set(editing.resourceId, commandId);
        return retryWhileBusy(() =>
          client.putResource(editing.resourceId, { command_id: commandId, expected_version: expected, definition }),
        ).catch((thrown: unknown) => {
          // What the service echoes of the private values sent is hidden, here and in the workbench.
          const error = toApiError(thrown);
          throw new ApiError(error.code, redactSecrets(error.message, secrets), error.status);
        });
      },
      (reply) => {
        const saved = resourcesOf([reply?.resource])[0] ?? null;
        onSaved(saved, current.name);
      },
    );
  };

  const reviewConflict = async () => {
    const list = resourcesOf(await client.resources());
    const outcome = conflictOutcome(list, editing.resourceId, "mcp");
    setConflict(outcome.kind === "latest" ? { latest: outcome.resource } : { message: outcome.message });
  };

  const runCheck = async () => {
    setChecking(true);
    setCheck(null);
    try {
      setCheck(mcpCheckMessage(await client.checkMcp(editing.resourceId)));
    } catch (error) {
      setCheck({ ok: false, message: toApiError(error).code === "request_timeout" ? toApiError(error).message : "连接失败，请检查配置后重试。" });
    } finally {
      setChecking(false);
    }
  };

  const isNew = editing.version === "0";
  const summary = confirming ? saveSummary(form, editing.saved) : [];

  return (
    <Dialog
      open
      onClose={onClose}
      dismissable={!state.busy}
      size="lg"
      title={isNew ? "添加 MCP 服务" : `编辑「${editing.form.name}」`}
      description="保存到本机 Tessoric 私有资源库，不改写 Agent 原生配置。"
      footer={
        <>
          {!isNew && (
            <Button variant="secondary" busy={checking} onClick={() => void runCheck()}>
              测试连接
            </Button>
          )}
          <Button variant="ghost" onClick={onClose} disabled={state.busy}>
            取消
          </Button>
          {confirming ? (
            <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={save}>
              确认保存到资源库
            </Button>
          ) : (
            <Button variant="primary" onClick={review} disabled={state.locked}>
              保存
            </Button>
          )}
        </>
      }
    >
      <Tabs
        label="编辑方式"
        value={mode}
        onValueChange={switchMode}
        items={[
          { value: "form", label: "表单" },
          { value: "json", label: "JSON" },
        ]}
      />
      <div className="mt-3 flex flex-col gap-3">
        {mode === "form" ? (
          <>
            <Field label="名称" error={errors.name}>
              {(ids) => <Input {...ids} value={form.name} onChange={(e) => change({ name: e.target.value })} />}
            </Field>
            <Field label="用途说明" error={errors.description}>
              {(ids) => <Textarea {...ids} rows={2} value={form.description} onChange={(e) => change({ description: e.target.value })} />}
            </Field>
            <div role="radiogroup" aria-label="传输方式" className="flex gap-4 text-[13px]">
              {(["stdio", "http"] as const).map((t) => (
                <label key={t} className="inline-flex items-center gap-1.5">
                  <input type="radio" name="mcp-transport" checked={form.transport === t} onChange={() => change({ transport: t })} />
                  {t === "stdio" ? "stdio（本机程序）" : "HTTP"}
                </label>
              ))}
            </div>
            {errors.form && <Callout tone="danger">{errors.form}</Callout>}
            {form.transport === "stdio" ? (
              <>
                <Field label="程序" error={errors.command}>
                  {(ids) => <Input {...ids} value={form.command} onChange={(e) => change({ command: e.target.value })} />}
                </Field>
                <Field label="参数（每行一项）" error={errors.args}>
                  {(ids) => <SecretTextarea {...ids} rows={3} value={form.args} onValueChange={(args) => change({ args })} />}
                </Field>
                <PairsEditor label="环境变量" pairs={form.env} onChange={(env) => change({ env })} error={errors.env} />
                {errors.headers && <Callout tone="danger">{errors.headers}</Callout>}
              </>
            ) : (
              <>
                <Field label="服务地址" error={errors.url}>
                  {(ids) => <Input {...ids} value={form.url} placeholder="https://" onChange={(e) => change({ url: e.target.value })} />}
                </Field>
                <PairsEditor label="请求头" pairs={form.headers} onChange={(headers) => change({ headers })} error={errors.headers} />
                <Checkbox
                  label="允许访问局域网/私网地址"
                  checked={form.allow_private_network}
                  onCheckedChange={(allow_private_network) => change({ allow_private_network })}
                />
                {form.allow_private_network && <Callout tone="warning">{MESSAGES.privateNetwork}</Callout>}
              </>
            )}
          </>
        ) : (
          <Field label="MCP JSON 配置" error={jsonError ?? undefined}>
            {(ids) => (
              <SecretTextarea
                {...ids}
                rows={14}
                className="font-mono text-[12px]"
                value={jsonText}
                onValueChange={(text) => {
                  setJsonText(text);
                  setConfirming(false);
                }}
              />
            )}
          </Field>
        )}
        {confirming && (
          <section aria-label="保存摘要" className="rounded-card border border-line bg-sunken p-3 text-[13px]">
            <h3 className="mb-2 font-medium text-fg">保存摘要</h3>
            <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
              {summary.map((line) => (
                <div key={line.label} className="contents">
                  <dt className="text-fg-muted">{line.label}</dt>
                  <dd className="break-all text-fg">{line.value}</dd>
                </div>
              ))}
            </dl>
          </section>
        )}
        {check && <Callout tone={check.ok ? "success" : "danger"}>{check.message}</Callout>}
        <SubmissionNotice controller={controller} state={state} disconnected={!connected} browserMode={!desktop} onReview={reviewConflict} />
        <CheckSaveButton client={client} resourceId={editing.resourceId} controller={controller} state={state} disconnected={!connected} />
        {conflict?.message && <Callout tone="warning">{conflict.message}</Callout>}
        {conflict?.latest && (
          <Callout
            tone="warning"
            title={`最新保存版本 v${conflict.latest.version}`}
            actions={
              <>
                <Button
                  size="sm"
                  variant="secondary"
                  onClick={() => {
                    setVersion(conflict.latest!.version);
                    setConfirming(false);
                    setConflict({ message: "已采用最新版本号，请重新核对保存摘要。" });
                  }}
                >
                  保留当前编辑
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() => {
                    const latest = conflict.latest!;
                    setForm(formFromDefinition(latest.definition).form);
                    setVersion(latest.version);
                    setConfirming(false);
                    setConflict(null);
                  }}
                >
                  改用最新内容
                </Button>
              </>
            }
          >
            {String(conflict.latest.definition.description ?? conflict.latest.definition.name ?? "")}
          </Callout>
        )}
        {!isNew && form.transport === "http" && (
          <OAuthSection client={client} resourceId={editing.resourceId} headers={form.headers} />
        )}
      </div>
    </Dialog>
  );
}
