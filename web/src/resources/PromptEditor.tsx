// A prompt template: name and body, saved as one kept request.

import { useState } from "react";
import type { ApiClient } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { CheckSaveButton } from "./CheckSaveButton";
import { sentCommands } from "./unsettledSaves";
import { retryWhileBusy } from "../api/retries";
import type { SubmissionController } from "../api/submission";
import { useSubmissionState } from "../api/useSubmission";
import { Button, Dialog, Field, Input, Textarea } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { resourcesOf, validatePrompt, type ResourceRecord } from "./libraryRules";

export interface PromptEditing {
  resourceId: string;
  version: string;
  name: string;
  description: string;
  body: string;
}

export function PromptEditor({
  editing,
  client,
  controller,
  otherNames,
  onClose,
  onSending,
  onSaved,
}: {
  editing: PromptEditing;
  client: ApiClient;
  /** The save's submission, kept by the library so that an unsettled save outlives the dialog. */
  controller: SubmissionController;
  otherNames: string[];
  onClose(): void;
  /** The editing as it is being sent: the dialog reopens with it while the outcome is unknown. */
  onSending(sent: PromptEditing): void;
  onSaved(resource: ResourceRecord | null, name: string): void;
}) {
  const { connected, desktop } = useWorkbench();
  const [form, setForm] = useState(editing);
  const [errors, setErrors] = useState<Partial<Record<"name" | "body", string>>>({});
  const state = useSubmissionState(controller);
  useTrackWork("提示词尚未保存", "draft", true);

  const save = () => {
    const found = validatePrompt(form, otherNames);
    setErrors(found);
    if (found.name || found.body) return;
    const definition = { kind: "prompt", name: form.name, description: form.description.trim(), body: form.body };
    if (controller.snapshot().locked) return;
    onSending({ ...form, resourceId: editing.resourceId, version: editing.version });
    void controller.execute(
      (ids) => {
        const commandId = ids.command("resource-command");
        sentCommands.set(editing.resourceId, commandId);
        return retryWhileBusy(() =>
          client.putResource(editing.resourceId, { command_id: commandId, expected_version: editing.version || "0", definition }),
        );
      },
      (reply) => onSaved(resourcesOf([reply?.resource])[0] ?? null, form.name),
    );
  };

  return (
    <Dialog
      open
      onClose={onClose}
      dismissable={!state.busy}
      size="lg"
      title={editing.version === "0" ? "新建提示词" : `编辑「${editing.name}」`}
      footer={
        <>
          <Button variant="ghost" onClick={onClose} disabled={state.busy}>
            取消
          </Button>
          <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={save}>
            保存
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Field label="提示词名称" error={errors.name}>
          {(ids) => <Input {...ids} value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />}
        </Field>
        <Field label="用途说明">
          {(ids) => <Input {...ids} value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />}
        </Field>
        <Field label="提示词正文" error={errors.body}>
          {(ids) => <Textarea {...ids} rows={8} value={form.body} onChange={(e) => setForm({ ...form, body: e.target.value })} />}
        </Field>
        <SubmissionNotice controller={controller} state={state} disconnected={!connected} browserMode={!desktop} />
        <CheckSaveButton client={client} resourceId={editing.resourceId} controller={controller} state={state} disconnected={!connected} />
      </div>
    </Dialog>
  );
}
