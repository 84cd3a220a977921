// Actions on a conversation shared by the sidebar and the tab strip: rename,
// pin, archive, copy id or title, export, fork and delete, with their
// dialogs.

import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { keptSubmission, useKeptSubmission } from "../api/useSubmission";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { Input } from "../ui/Input";
import { useTrackWork, useWorkbench } from "./context";
import { buildConversationExport, exportJson, exportMarkdown, readConversationExport } from "./conversationExport";
import { exportFileName } from "./formats";
import { tabKey } from "./projects";
import type { WorkbenchShell } from "./useWorkbenchShell";

export const RENAME_LIMIT = 120;

export interface ConversationRef {
  projectId: string;
  conversationId: string;
  name: string;
  projectName: string;
  pinned: boolean;
  archived: boolean;
}

const renameKey = (projectId: string, conversationId: string) => `conversation-rename:${JSON.stringify([projectId, conversationId])}`;

const shortId = (id: string) => (id.length > 8 ? id.slice(0, 8) : id);

/** Saves a text file through the browser's download. */
export function download(name: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function useConversationActions(shell: WorkbenchShell) {
  const { serviceClient, toast, onFailure, navigation } = useWorkbench();
  const [renaming, setRenaming] = useState<ConversationRef | null>(null);
  const [deleting, setDeleting] = useState<ConversationRef | null>(null);

  // A rename whose outcome is unknown is settled as done once a read of the list shows its name,
  // also while its dialog is closed.
  useEffect(() => {
    for (const project of shell.projects) {
      for (const conversation of project.conversations) {
        const controller = keptSubmission(renameKey(project.project_id, conversation.conversation_id));
        if (controller?.snapshot().uncertain && controller.subject === conversation.name) controller.confirmResult({ name: conversation.name });
      }
    }
  }, [shell.projects]);

  const run = useCallback(
    async (work: () => Promise<unknown>, success?: string) => {
      try {
        await work();
        if (success) toast({ message: success, tone: "success" });
        await navigation.refreshProjects();
        return true;
      } catch (error) {
        onFailure(error);
        toast({ message: error instanceof ApiError ? error.message : "操作未完成，请稍后重试。", tone: "error" });
        return false;
      }
    },
    [toast, onFailure, navigation],
  );

  const exportConversation = useCallback(
    async (ref: ConversationRef, format: "md" | "json" = "md") => {
      let input: Awaited<ReturnType<typeof readConversationExport>>;
      try {
        input = await readConversationExport(serviceClient, ref);
      } catch (error) {
        onFailure(error);
        toast({ message: error instanceof ApiError ? error.message : "导出失败，请稍后重试。", tone: "error" });
        return;
      }
      const now = new Date();
      const data = buildConversationExport({ title: ref.name, projectName: ref.projectName, ...input }, now);
      if (data.turns.length === 0) {
        toast({ message: "该对话暂无可导出的消息。", tone: "info" });
        return;
      }
      if (format === "json") download(exportFileName(ref.name, now, "json"), exportJson(data), "application/json;charset=utf-8");
      else download(exportFileName(ref.name, now, "md"), exportMarkdown(data), "text/markdown;charset=utf-8");
      toast({ message: "已导出对话记录", tone: "success" });
    },
    [serviceClient, onFailure, toast],
  );

  const actions = {
    rename: (ref: ConversationRef) => setRenaming(ref),
    togglePin: (ref: ConversationRef) =>
      run(() => serviceClient.setConversationFlags(ref.projectId, ref.conversationId, { pinned: !ref.pinned }), ref.pinned ? "已取消置顶" : "已置顶"),
    toggleArchive: (ref: ConversationRef) =>
      run(() => serviceClient.setConversationFlags(ref.projectId, ref.conversationId, { archived: !ref.archived }), ref.archived ? "已恢复对话" : "已归档对话"),
    copyId: async (ref: ConversationRef) => {
      const reference = JSON.stringify({ type: "tessoric-conversation", project_id: ref.projectId, conversation_id: ref.conversationId });
      try {
        if (typeof ClipboardItem !== "undefined" && navigator.clipboard?.write) {
          await navigator.clipboard.write([
            new ClipboardItem({
              "text/plain": new Blob([ref.conversationId], { type: "text/plain" }),
              "web application/x-tessoric-conversation": new Blob([reference], { type: "web application/x-tessoric-conversation" }),
            }),
          ]).catch(() => navigator.clipboard.writeText(ref.conversationId));
        } else await navigator.clipboard.writeText(ref.conversationId);
        toast({ message: `已复制对话 ID ${shortId(ref.conversationId)}（可粘贴到其他对话中引用）`, tone: "success" });
      } catch {
        toast({ message: "未能写入系统剪贴板，请稍后重试。", tone: "error" });
      }
    },
    copyTitle: async (ref: ConversationRef) => {
      try {
        await navigator.clipboard.writeText(ref.name);
        toast({ message: "已复制对话标题", tone: "success" });
      } catch {
        toast({ message: "未能写入系统剪贴板，请稍后重试。", tone: "error" });
      }
    },
    exportConversation,
    fork: (ref: ConversationRef) => navigation.forkConversation(ref.projectId, ref.conversationId),
    remove: (ref: ConversationRef) => setDeleting(ref),
  };

  const dialogs = (
    <>
      <RenameDialog
        target={renaming}
        onClose={() => setRenaming(null)}
        onRenamed={() => {
          toast({ message: "已重命名对话", tone: "success" });
          void navigation.refreshProjects();
        }}
      />
      <Dialog
        open={deleting !== null}
        onClose={() => setDeleting(null)}
        role="alertdialog"
        size="sm"
        title={`删除「${deleting?.name || "未命名对话"}」？`}
        description="聊天记录、任务和会话状态会被删除，工作区文件不受影响。"
        footer={
          <>
            <Button onClick={() => setDeleting(null)}>取消</Button>
            <Button
              variant="danger"
              onClick={async () => {
                const target = deleting!;
                setDeleting(null);
                const wasOpen = shell.record?.project_id === target.projectId && shell.record?.conversation_id === target.conversationId;
                const ok = await run(
                  () => serviceClient.deleteConversation(target.projectId, target.conversationId),
                  "已删除对话",
                );
                if (ok && wasOpen) {
                  const project = shell.projects.find((p) => p.project_id === target.projectId);
                  const next = project?.conversations.find((c) => c.conversation_id !== target.conversationId && !c.archived);
                  if (next) void navigation.openConversation(target.projectId, next.conversation_id);
                  else navigation.openEntry();
                }
                shell.hideTabs([tabKey(target.projectId, target.conversationId)]);
              }}
            >
              确认删除
            </Button>
          </>
        }
      />
    </>
  );

  return { actions, dialogs };
}

/**
 * The rename dialog sends through a submission controller kept per conversation: it stays open
 * with the typed name while the request is on its way or failed, and a rename whose outcome is
 * unknown is sent again as it was (same name, same command id), also after the dialog was closed
 * and opened again from the sidebar or the tab strip.
 */
function RenameDialog({ target, onClose, onRenamed }: { target: ConversationRef | null; onClose(): void; onRenamed(): void }) {
  const { serviceClient, connected, desktop } = useWorkbench();
  const key = target ? renameKey(target.projectId, target.conversationId) : "conversation-rename";
  const { controller, state } = useKeptSubmission(key);
  const sentName = typeof controller.subject === "string" ? controller.subject : null;
  const [value, setValue] = useState("");
  const [shownFor, setShownFor] = useState<ConversationRef | null>(null);
  if (target !== shownFor) {
    setShownFor(target);
    setValue(state.locked && sentName !== null ? sentName : (target?.name ?? ""));
  }
  useTrackWork("重命名对话", "dialog", target !== null);
  // A send (or a retry of it) that went through, or a list read showing it done, closes the dialog.
  const wasLocked = useRef(false);
  useEffect(() => {
    if (wasLocked.current && !state.locked && !state.error && target) onClose();
    wasLocked.current = state.locked;
  }, [state.locked, state.error, target, onClose]);
  const close = () => {
    controller.clear();
    onClose();
  };
  const submit = () => {
    if (!target || state.locked) return;
    const name = value.trim();
    if (!name || name === target.name) {
      close();
      return;
    }
    const { projectId, conversationId } = target;
    void controller.execute((ids) => serviceClient.renameConversation(projectId, conversationId, name, ids.command("command")), onRenamed, name);
  };
  return (
    <Dialog
      open={target !== null}
      onClose={close}
      size="sm"
      title="重命名对话"
      footer={
        <>
          <Button onClick={close}>取消</Button>
          <Button variant="primary" busy={state.busy} disabled={state.uncertain} onClick={submit}>
            保存
          </Button>
        </>
      }
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <label className="flex flex-col gap-1.5 text-xs font-medium text-fg-muted">
          对话名称
          <Input data-autofocus="" maxLength={RENAME_LIMIT} value={value} readOnly={state.locked} onChange={(event) => setValue(event.target.value)} />
        </label>
        <div className="mt-3 empty:hidden">
          <SubmissionNotice controller={controller} state={state} disconnected={!connected} browserMode={!desktop} />
        </div>
      </form>
    </Dialog>
  );
}
