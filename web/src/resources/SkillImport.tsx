// Importing skills: a folder of text files checked here, reviewed by the
// service, then saved; or a public repository previewed and saved, held for
// review when the scan found high risks. Skill text is shown through the
// message renderer, never as HTML.

import { useState } from "react";
import { type ApiClient, toApiError } from "../api";
import { newCommandId } from "../api/commandId";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { retryWhileBusy } from "../api/retries";
import { useSubmission } from "../api/useSubmission";
import { MarkdownView } from "../rendering/MarkdownView";
import { Badge, Button, Callout, Dialog, Field, Input } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { resourcesOf, type ResourceRecord } from "./libraryRules";
import { buildBundle, checkChosen, skillFrontMatter, withoutFrontMatter, type BundleFile } from "./skillPackage";

type Json = Record<string, unknown>;

export function SkillPackageDialog({
  client,
  target,
  onClose,
  onSaved,
}: {
  client: ApiClient;
  /** The saved skill being updated, or null for a new one. */
  target: ResourceRecord | null;
  onClose(): void;
  onSaved(resource: ResourceRecord | null, name: string): void;
}) {
  const { connected, desktop } = useWorkbench();
  const [files, setFiles] = useState<BundleFile[] | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [name, setName] = useState(String(target?.definition.name ?? ""));
  const [description, setDescription] = useState(String(target?.definition.description ?? ""));
  const [review, setReview] = useState<Json | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const { controller, state } = useSubmission();
  // The resource id lives with the dialog: while a save is unsettled the
  // dialog stays open, so its retry cannot become a second skill.
  const [resourceId] = useState(() => target?.resource_id ?? newCommandId("skill"));
  useTrackWork("Skill 文本包尚未保存", "draft", files !== null);

  const choose = async (list: FileList | null) => {
    setReview(null);
    setFiles(null);
    const chosen = Array.from(list ?? []).map((file) => ({ file, relativePath: file.webkitRelativePath || file.name, size: file.size }));
    const early = checkChosen(chosen);
    if (early) {
      setRefusal(early);
      return;
    }
    const withBytes = await Promise.all(chosen.map(async (c) => ({ ...c, bytes: new Uint8Array(await c.file.arrayBuffer()) })));
    const built = buildBundle(withBytes);
    if (!built.ok) {
      setRefusal(built.message);
      return;
    }
    setRefusal(null);
    setFiles(built.files);
    const front = skillFrontMatter(built.files[0].text);
    if (!name && front.name) setName(front.name);
    if (!description && front.description) setDescription(front.description);
  };

  const runReview = async () => {
    if (!files) return;
    setReviewing(true);
    try {
      setReview((await client.resourceExtensions().reviewSkill({ files })) ?? {});
    } catch (error) {
      setRefusal(toApiError(error).message);
    } finally {
      setReviewing(false);
    }
  };

  const save = () => {
    if (!files || !name.trim()) return;
    const definition = { kind: "skill", name: name.trim(), description: description.trim(), bundle: { files } };
    void controller.execute(
      (ids) => {
        const commandId = ids.command("resource-command");
        return retryWhileBusy(() =>
          client.putResource(resourceId, { command_id: commandId, expected_version: target?.version ?? "0", definition }),
        );
      },
      (reply) => onSaved(resourcesOf([reply?.resource])[0] ?? null, name.trim()),
    );
  };

  const findings = Array.isArray(review?.findings) ? (review!.findings as Json[]) : [];
  return (
    <Dialog
      open
      onClose={onClose}
      dismissable={!state.locked}
      size="lg"
      title={target ? "更新 Skill 文本包" : "导入 Skill 文本包"}
      description="选择一个包含 SKILL.md 的文件夹：1–64 个文本文件，总大小不超过 512 KiB。"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} disabled={state.locked}>
            取消
          </Button>
          <Button variant="secondary" disabled={!files} busy={reviewing} onClick={() => void runReview()}>
            核对静态证据
          </Button>
          <Button variant="primary" disabled={!review || !name.trim() || state.locked} busy={state.busy} onClick={save}>
            保存到资源库
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Field label="Skill 文件夹">
          {(ids) => (
            <input
              {...ids}
              type="file"
              multiple
              {...({ webkitdirectory: "" } as Record<string, string>)}
              className="text-[13px]"
              onChange={(e) => void choose(e.target.files)}
            />
          )}
        </Field>
        {refusal && <Callout tone="danger">{refusal}</Callout>}
        <Field label="名称">{(ids) => <Input {...ids} value={name} onChange={(e) => setName(e.target.value)} />}</Field>
        <Field label="用途说明">{(ids) => <Input {...ids} value={description} onChange={(e) => setDescription(e.target.value)} />}</Field>
        {files && (
          <section aria-label="SKILL.md 预览" className="max-h-64 overflow-auto rounded-card border border-line bg-sunken p-3">
            <p className="mb-2 text-[12px] text-fg-muted">{files.length} 个文件：{files.map((f) => f.path).join("、")}</p>
            <MarkdownView text={withoutFrontMatter(files[0].text)} />
          </section>
        )}
        {review && (
          <Callout tone={findings.length ? "warning" : "success"} title="静态证据">
            {findings.length ? findings.map((f, i) => <div key={i}>{String(f.message ?? f.rule ?? "")}</div>) : "未发现风险命中。"}
          </Callout>
        )}
        <SubmissionNotice controller={controller} state={state} disconnected={!connected} browserMode={!desktop} />
      </div>
    </Dialog>
  );
}

export function RemoteSkillDialog({
  client,
  onClose,
  onSaved,
}: {
  client: ApiClient;
  onClose(): void;
  onSaved(resource: ResourceRecord | null, name: string): void;
}) {
  const { connected, desktop } = useWorkbench();
  const [repository, setRepository] = useState("");
  const [revision, setRevision] = useState("");
  const [directory, setDirectory] = useState("");
  const [name, setName] = useState("");
  const [preview, setPreview] = useState<Json | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const { controller, state } = useSubmission();
  const [resourceId] = useState(() => newCommandId("skill"));
  useTrackWork("公开仓库 Skill 尚未保存", "draft", preview !== null);
  // A preview belongs to the repository, revision, directory and name it was made for:
  // changing any of them asks for a new preview before saving.
  const edit = (set: (value: string) => void) => (value: string) => {
    set(value);
    if (!state.locked) setPreview(null);
  };

  const runPreview = async () => {
    setLoading(true);
    setMessage(null);
    setPreview(null);
    try {
      setPreview(
        await client.resourceExtensions().previewRemoteSkill({ repository: repository.trim(), revision: revision.trim(), directory: directory.trim(), name: name.trim() }),
      );
    } catch (error) {
      setMessage(toApiError(error).message);
    } finally {
      setLoading(false);
    }
  };

  const hits = Array.isArray(preview?.risk_hits) ? (preview!.risk_hits as Json[]) : [];
  const highRisk = hits.some((h) => h.severity === "high");
  const save = () => {
    if (!preview) return;
    void controller.execute(
      (ids) => {
        const commandId = ids.command("resource-command");
        return retryWhileBusy(() =>
          client.resourceExtensions().importRemoteSkill({
            command_id: commandId,
            preview_id: preview.preview_id,
            resource_id: resourceId,
            name: name.trim(),
            confirmed: true,
          }),
        );
      },
      (reply) => onSaved(resourcesOf([reply?.resource])[0] ?? null, name.trim() || String(preview.name ?? "")),
    );
  };

  return (
    <Dialog
      open
      onClose={onClose}
      dismissable={!state.locked}
      size="lg"
      title="导入公开仓库 Skill"
      description="匿名读取公开 GitHub 仓库中的一个 Skill 目录。"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} disabled={state.locked}>
            取消
          </Button>
          <Button variant="secondary" busy={loading} disabled={!repository.trim()} onClick={() => void runPreview()}>
            预览
          </Button>
          <Button variant="primary" disabled={!preview || state.locked} busy={state.busy} onClick={save}>
            {highRisk ? "保存 · 等待核对启用" : "保存到资源库"}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Field label="仓库地址">{(ids) => <Input {...ids} value={repository} placeholder="https://github.com/owner/repo" onChange={(e) => edit(setRepository)(e.target.value)} />}</Field>
        <Field label="分支、标签或提交" hint="留空使用默认分支">{(ids) => <Input {...ids} value={revision} onChange={(e) => edit(setRevision)(e.target.value)} />}</Field>
        <Field label="Skill 目录" hint="留空为仓库根目录">{(ids) => <Input {...ids} value={directory} onChange={(e) => edit(setDirectory)(e.target.value)} />}</Field>
        <Field label="名称">{(ids) => <Input {...ids} value={name} onChange={(e) => edit(setName)(e.target.value)} />}</Field>
        {message && <Callout tone="danger">{message}</Callout>}
        {preview && (
          <section aria-label="预览结果" className="flex flex-col gap-1 rounded-card border border-line p-3 text-[13px]">
            <div>提交：<code>{String(preview.commit ?? "")}</code></div>
            <div>目录：{String(preview.directory ?? "") || "/"}</div>
            <div>
              <Badge tone={preview.truncated === true ? "warning" : "neutral"}>{preview.truncated === true ? "目录清单已截断" : "完整目录清单"}</Badge>
            </div>
            {hits.map((hit, i) => (
              <div key={i} className="text-fg-muted">
                {String(hit.severity ?? "")} · {String(hit.message ?? hit.rule ?? "")}
              </div>
            ))}
            {highRisk && <Callout tone="warning">含高风险命中，保存后需核对并启用才会向 Agent 提供。</Callout>}
            {typeof preview.skill_text === "string" && (
              <div className="max-h-56 overflow-auto rounded-card bg-sunken p-2">
                <MarkdownView text={preview.skill_text} />
              </div>
            )}
          </section>
        )}
        <SubmissionNotice controller={controller} state={state} disconnected={!connected} browserMode={!desktop} />
      </div>
    </Dialog>
  );
}

export function SkillTextDialog({ title, text, onClose }: { title: string; text: string | null; onClose(): void }) {
  return (
    <Dialog open onClose={onClose} size="lg" title={title}>
      <div className="max-h-[60vh] overflow-auto">{text === null ? "正在载入…" : <MarkdownView text={withoutFrontMatter(text)} />}</div>
    </Dialog>
  );
}

/** Reads a skill's entry text, built-in or saved. */
export async function skillText(client: ApiClient, resource: { builtin: boolean; id: string; version?: string }): Promise<string> {
  const reply = resource.builtin
    ? await client.builtinSkillText(resource.id, "SKILL.md")
    : await client.resourceExtensions().savedSkillFile(resource.id, resource.version ?? "", "SKILL.md");
  return typeof reply?.text === "string" ? reply.text : typeof reply?.content === "string" ? reply.content : "";
}

