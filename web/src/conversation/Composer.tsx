// The composer: the message text (a draft of this conversation), its
// references and attachments, the slash and mention menus, the side-question
// cue, input history and templates, and the send button.

import { History, Paperclip, SendHorizontal, Sparkles, X } from "lucide-react";
import { type ClipboardEvent, type DragEvent, type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";
import { Badge } from "../ui/Badge";
import { Button, IconButton } from "../ui/Button";
import { ConversationChip } from "../rendering/Chips";
import { readConversationRef } from "../rendering/references";
import { FILES_FULL, RESOURCES_FULL, addFileRefs, addResource, htmlToMarkdown, isRichHtml } from "./attachments";
import { referencedConversationIds } from "./referencedConversations";
import {
  clampComposer,
  composerKey,
  insertText,
  menuTrigger,
  parseSideQuestion,
  pasteAsAttachment,
  pastedTextName,
  pastedTextToast,
  startsWithBtw,
  withBtwPrefix,
  withoutBtwPrefix,
} from "./composer";
import type { ConversationModel } from "./useConversation";
import { insertMention, mentionedMembers, type Member } from "./mentions";
import { PromptHistoryPanel } from "./PromptHistoryPanel";
import { PromptTemplatesPanel } from "./PromptTemplatesPanel";
import { buildSlashEntries, filterSlashEntries, insertNativeCommand, removeTrigger, type SlashEntry, type WorkspaceCommand } from "./slashMenu";
import type { useAttachments } from "./useAttachments";

const CONVERSATION_REF = "application/x-tessoric-conversation-ref";
const CONVERSATION_REF_JSON = "application/x-tessoric-conversation-ref+json";
const WORKSPACE_FILE = "application/x-tessoric-workspace-file";
const MAC = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

export interface ComposerProps {
  model: ConversationModel;
  attachments: ReturnType<typeof useAttachments>;
  members: Member[];
  sideQuestionsAvailable: boolean;
  disabledReason: string | null;
  onCommand(command: WorkspaceCommand): void;
  onOpenSidePanel(): void;
  onScroll(direction: 1 | -1): void;
  notify(text: string): void;
  staleMentions: string[];
  /** The project's resources for the slash menu, read on first use. */
  loadResources?(): Promise<Array<Record<string, unknown>>>;
  /** Workspace files whose path contains the text, for the "@" menu. */
  searchFiles?(text: string): Promise<Array<{ path: string; name?: string }>>;
  /** The project's conversations for the "@" menu, read on first use. */
  loadConversations?(): Promise<Array<{ id: string; name: string }>>;
  onOpenLibrary?(): void;
}

type MenuEntry = { key: string; label: string; detail?: string; pick(): void };

export function Composer({
  model,
  attachments,
  members,
  sideQuestionsAvailable,
  disabledReason,
  onCommand,
  onOpenSidePanel,
  onScroll,
  notify,
  staleMentions,
  loadResources,
  searchFiles,
  loadConversations,
  onOpenLibrary,
}: ComposerProps) {
  const [resources, setResources] = useState<Array<Record<string, unknown>> | null>(null);
  const ref = useRef<HTMLTextAreaElement>(null);
  const [caret, setCaret] = useState(0);
  const [menuIndex, setMenuIndex] = useState(0);
  const [menuClosedAt, setMenuClosedAt] = useState<number | null>(null);
  const [panel, setPanel] = useState<"history" | "templates" | null>(null);
  const text = model.composer;
  const trigger = menuClosedAt === caret ? null : menuTrigger(text, caret);

  const setText = (next: string, nextCaret?: number, selection?: [number, number]) => {
    model.updateComposer(() => clampComposer(next));
    requestAnimationFrame(() => {
      const el = ref.current;
      if (!el) return;
      el.focus();
      if (selection) el.setSelectionRange(...selection);
      else if (nextCaret !== undefined) el.setSelectionRange(nextCaret, nextCaret);
      setCaret(el.selectionStart);
    });
  };

  const slashOpen = trigger?.kind === "slash";
  useEffect(() => {
    if (!slashOpen || resources !== null || !loadResources) return;
    setResources([]);
    loadResources()
      .then(setResources)
      .catch(() => setResources([]));
  }, [slashOpen, resources, loadResources]);
  // The "@" menu also offers conversations of the project and workspace files.
  const mentionQuery = trigger?.kind === "mention" ? trigger.query : null;
  const [conversations, setConversations] = useState<Array<{ id: string; name: string }> | null>(null);
  const [files, setFiles] = useState<{ query: string; items: Array<{ path: string; name?: string }> }>({ query: "", items: [] });
  useEffect(() => {
    if (mentionQuery === null || conversations !== null || !loadConversations) return;
    setConversations([]);
    loadConversations()
      .then(setConversations)
      .catch(() => setConversations([]));
  }, [mentionQuery, conversations, loadConversations]);
  useEffect(() => {
    if (!mentionQuery || !searchFiles) return undefined;
    let current = true;
    const timer = setTimeout(() => {
      searchFiles(mentionQuery)
        .then((items) => current && setFiles({ query: mentionQuery, items }))
        .catch(() => current && setFiles({ query: mentionQuery, items: [] }));
    }, 200);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [mentionQuery, searchFiles]);

  const slashEntries = useMemo(
    () => buildSlashEntries([], resources ?? [], sideQuestionsAvailable),
    [resources, sideQuestionsAvailable],
  );
  const menu: MenuEntry[] = useMemo(() => {
    if (!trigger) return [];
    if (trigger.kind === "slash") {
      return filterSlashEntries(slashEntries, trigger.query).map((entry: SlashEntry) => ({
        key: entry.key,
        label: `/${entry.slug}`,
        detail: entry.label,
        pick: () => {
          if (entry.kind === "resource" || entry.kind === "library") {
            const next = removeTrigger(text, trigger.start, caret);
            setText(next.text, next.caret);
            if (entry.kind === "library") {
              onOpenLibrary?.();
              return;
            }
            let full = false;
            model.updateReferences((old) => {
              const added = addResource(old, entry.resource);
              full = added === null;
              return added ?? old;
            });
            if (full) notify(RESOURCES_FULL);
            return;
          }
          if (entry.kind === "native") {
            const next = insertNativeCommand(text, trigger.start, caret, entry.slug);
            setText(next.text, next.caret);
            return;
          }
          const next = removeTrigger(text, trigger.start, caret);
          if (entry.command === "btw") {
            setText(withBtwPrefix(next.text), 5);
            return;
          }
          if (entry.command === "clear") {
            model.updateComposer(() => "");
            model.updateReferences(() => ({ evidence: [], resources: [], members: [], files: [] }));
            return;
          }
          setText(next.text, next.caret);
          if (entry.command) onCommand(entry.command);
        },
      }));
    }
    const query = trigger.query.toLowerCase();
    const conversationEntries: MenuEntry[] = (conversations ?? [])
      .filter((c) => c.id !== model.scope.conversationId && (c.name.toLowerCase().includes(query) || c.id.toLowerCase().includes(query)))
      .slice(0, 6)
      .map((conversation) => ({
        key: `conversation:${conversation.id}`,
        label: conversation.name || conversation.id,
        detail: "对话",
        pick: () => {
          const removed = removeTrigger(text, trigger.start, caret);
          const before = removed.text.slice(0, removed.caret);
          const next = insertText(removed.text, `${before && !/\s$/.test(before) ? " " : ""}${conversation.id} `, removed.caret);
          setText(next.text, next.caret);
        },
      }));
    const fileEntries: MenuEntry[] = (query && files.query.toLowerCase() === query ? files.items : []).slice(0, 8).map((file) => ({
      key: `file:${file.path}`,
      label: file.path,
      detail: "文件",
      pick: () => {
        const next = removeTrigger(text, trigger.start, caret);
        setText(next.text, next.caret);
        let refused = 0;
        model.updateReferences((old) => {
          const added = addFileRefs(old, [{ path: file.path, name: file.name ?? file.path.split("/").pop() ?? file.path }]);
          refused = added.overflow.length;
          return added.refs;
        });
        if (refused > 0) notify(FILES_FULL);
      },
    }));
    const memberEntries: MenuEntry[] = members
      .filter((m) => m.label.toLowerCase().includes(query))
      .slice(0, 16)
      .map((member) => ({
        key: member.instance_id,
        label: `@${member.label}`,
        pick: () => {
          const next = insertMention(text, trigger.start, caret, member.label);
          setText(next.text, next.caret);
          model.updateReferences((old) => ({
            ...old,
            members: [...(old.members ?? []).filter((m) => m.instance_id !== member.instance_id), member].slice(0, 16),
          }));
        },
      }));
    return [...memberEntries, ...conversationEntries, ...fileEntries];
  }, [trigger, slashEntries, members, conversations, files, text, caret, model, onCommand, notify, onOpenLibrary]);
  const menuOpen = menu.length > 0;

  const submit = () => {
    const side = parseSideQuestion(text);
    if (side.kind === "panel") {
      onOpenSidePanel();
      return;
    }
    if (side.kind === "ask") {
      if (!sideQuestionsAvailable) {
        notify("当前服务暂未提供旁路提问能力。");
        return;
      }
      void model.askSideQuestion(side.question);
      return;
    }
    // A message waits for the uploads it depends on.
    void attachments.settled().then(() => model.send());
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = composerKey(event.nativeEvent, menuOpen, MAC);
    if (!action || action === "newline") return;
    event.preventDefault();
    switch (action) {
      case "send":
        submit();
        break;
      case "history":
        setPanel("history");
        break;
      case "menuUp":
        setMenuIndex((i) => (i - 1 + menu.length) % menu.length);
        break;
      case "menuDown":
        setMenuIndex((i) => (i + 1) % menu.length);
        break;
      case "menuPick":
        menu[Math.min(menuIndex, menu.length - 1)]?.pick();
        setMenuIndex(0);
        break;
      case "menuClose":
        setMenuClosedAt(caret);
        break;
      case "pageUp":
        onScroll(-1);
        break;
      case "pageDown":
        onScroll(1);
        break;
      default:
        window.dispatchEvent(new CustomEvent("tessoric:composer-shortcut", { detail: { action } }));
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const data = event.clipboardData;
    const el = event.currentTarget;
    const start = el.selectionStart;
    const end = el.selectionEnd;
    const ref = readConversationRef(data.getData(CONVERSATION_REF_JSON))?.conversationId ?? data.getData(CONVERSATION_REF).trim();
    if (ref) {
      event.preventDefault();
      const before = text.slice(0, start);
      const spaced = `${before && !/\s$/.test(before) ? " " : ""}${ref} `;
      const next = insertText(text, spaced, start, end);
      setText(next.text, next.caret);
      return;
    }
    const files = Array.from(data.files ?? []);
    const html = data.getData("text/html");
    if (html && isRichHtml(html) && !data.types.includes("vscode-editor-data")) {
      event.preventDefault();
      const { markdown, images } = htmlToMarkdown(html, new DOMParser());
      const next = insertText(text, markdown, start, end);
      setText(next.text, next.caret);
      void attachments.uploadPastedImages(images, files);
      return;
    }
    if (files.length > 0) {
      event.preventDefault();
      void attachments.uploadFiles(files);
      return;
    }
    const plain = data.getData("text/plain");
    if (plain && pasteAsAttachment(text, plain, end - start)) {
      event.preventDefault();
      notify(pastedTextToast(plain.length));
      void attachments.upload([{ name: pastedTextName(), bytes: new Blob([plain], { type: "text/plain" }) }]);
      return;
    }
    if (plain) {
      event.preventDefault();
      const next = insertText(text, plain, start, end);
      setText(next.text, next.caret);
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    const workspaceFile = event.dataTransfer.getData(WORKSPACE_FILE);
    if (workspaceFile) {
      event.preventDefault();
      const paths = workspaceFile.split("\n").map((p) => p.trim()).filter(Boolean);
      let refused = 0;
      model.updateReferences((old) => {
        const added = addFileRefs(old, paths.map((path) => ({ path, name: path.split(/[\\/]/).pop() || path })));
        refused = added.overflow.length;
        return added.refs;
      });
      if (refused > 0) notify(FILES_FULL);
      return;
    }
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length > 0) {
      event.preventDefault();
      void attachments.uploadFiles(files);
    }
  };

  const fileInput = useRef<HTMLInputElement>(null);
  const refs = model.references;
  const btw = startsWithBtw(text);
  const mentioned = mentionedMembers(text, refs.members ?? []);
  const recognised = referencedConversationIds(text).filter((id) => id !== model.scope.conversationId);

  return (
    <div className="mx-auto w-full max-w-3xl" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      {panel === "history" ? (
        <PromptHistoryPanel
          projectId={model.scope.projectId}
          conversationId={model.scope.conversationId ?? null}
          onPick={(entry) => {
            setText(entry, entry.length);
            setPanel(null);
          }}
          onClose={() => setPanel(null)}
        />
      ) : null}
      {panel === "templates" ? (
        <PromptTemplatesPanel
          onInsert={(result) => {
            setText(result.text, undefined, result.selection);
            setPanel(null);
          }}
          current={text}
          onClose={() => setPanel(null)}
        />
      ) : null}
      <div className="rounded-card border border-line-strong bg-raised shadow-card focus-within:border-accent">
        {btw ? (
          <div className="flex items-center gap-2 border-b border-line px-3 py-1 text-[12px] text-accent-text">
            <span>旁路提问 (/btw)：只读、不调用工具、不写入主对话</span>
            <Button size="sm" variant="link" className="ml-auto" onClick={() => setText(withoutBtwPrefix(text), 0)}>
              取消旁路提问
            </Button>
          </div>
        ) : null}
        {model.queue.editing ? (
          <div className="flex items-center gap-2 border-b border-line px-3 py-1 text-[12px] text-fg-muted">
            <span>正在编辑待发送内容；Enter 保存到队列</span>
            <Button size="sm" variant="link" className="ml-auto" onClick={model.cancelEdit}>
              取消编辑
            </Button>
          </div>
        ) : null}
        <ReferenceChips model={model} previews={attachments.previews} mentioned={mentioned.map((m) => m.label)} />
        {recognised.length > 0 ? (
          <div className="flex flex-wrap items-center gap-1 px-3 pt-2 text-[12px] text-fg-muted">
            <span>已识别站内对话</span>
            {recognised.slice(0, 4).map((id) => (
              <ConversationChip key={id} id={id} inDraft />
            ))}
          </div>
        ) : null}
        <textarea
          ref={ref}
          aria-label="消息"
          placeholder={model.turnRunning ? "本轮仍在运行：Enter 加入待发送队列，Shift+Enter 换行" : "输入消息，Enter 发送，Shift+Enter 换行，/ 打开命令，@ 点名"}
          className="block max-h-72 min-h-20 w-full resize-none bg-transparent px-3 py-2 text-[13px] leading-relaxed text-fg placeholder:text-fg-subtle focus:outline-none"
          value={text}
          onChange={(event) => {
            model.updateComposer(() => clampComposer(event.target.value));
            setCaret(event.target.selectionStart);
            setMenuClosedAt(null);
            setMenuIndex(0);
          }}
          onSelect={(event) => setCaret(event.currentTarget.selectionStart)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          aria-expanded={menuOpen}
          aria-controls={menuOpen ? "composer-menu" : undefined}
          aria-activedescendant={menuOpen ? `composer-menu-${Math.min(menuIndex, menu.length - 1)}` : undefined}
        />
        {menuOpen ? (
          <ul id="composer-menu" role="listbox" aria-label={trigger?.kind === "slash" ? "命令" : "点名"} className="max-h-56 overflow-y-auto border-t border-line py-1">
            {menu.map((entry, index) => (
              <li
                key={entry.key}
                id={`composer-menu-${index}`}
                role="option"
                aria-selected={index === menuIndex}
                className="flex cursor-pointer items-center gap-2 px-3 py-1 text-[13px] aria-selected:bg-selected"
                onMouseDown={(event) => {
                  event.preventDefault();
                  entry.pick();
                }}
              >
                <span className="font-medium">{entry.label}</span>
                {entry.detail ? <span className="text-fg-muted">{entry.detail}</span> : null}
              </li>
            ))}
          </ul>
        ) : null}
        <div className="flex items-center gap-1 border-t border-line px-2 py-1">
          <IconButton label="添加附件" onClick={() => fileInput.current?.click()}>
            <Paperclip />
          </IconButton>
          <input
            ref={fileInput}
            type="file"
            multiple
            hidden
            aria-hidden="true"
            tabIndex={-1}
            onChange={(event) => {
              void attachments.uploadFiles(Array.from(event.target.files ?? []));
              event.target.value = "";
            }}
          />
          <IconButton label="输入历史" tooltip={`输入历史（${MAC ? "⌘" : "Ctrl"}+R）`} onClick={() => setPanel(panel === "history" ? null : "history")}>
            <History />
          </IconButton>
          <IconButton label="提示词模板" onClick={() => setPanel(panel === "templates" ? null : "templates")}>
            <Sparkles />
          </IconButton>
          <Button
            size="sm"
            variant="ghost"
            disabled={!sideQuestionsAvailable}
            title={sideQuestionsAvailable ? undefined : "当前服务暂未提供旁路提问能力。"}
            onClick={() => setText(withBtwPrefix(text), 5)}
          >
            旁路 /btw
          </Button>
          {model.turnRunning && model.record?.current_turn_target ? (
            <Button
              size="sm"
              variant="ghost"
              aria-pressed={model.timing === "current"}
              onClick={() => model.setTiming(model.timing === "current" ? "next" : "current")}
            >
              {model.timing === "current" ? "插入当前轮" : "下一轮发送"}
            </Button>
          ) : null}
          {attachments.uploading ? <span className="text-[12px] text-fg-muted">正在上传附件…</span> : null}
          <span className="ml-auto text-[11px] text-fg-subtle">{text.length > 14000 ? `${text.length} / 16000` : null}</span>
          <Button
            variant="primary"
            size="sm"
            icon={<SendHorizontal />}
            onClick={submit}
            disabled={!!disabledReason || model.submission.busy}
            title={disabledReason ?? undefined}
          >
            {model.queue.editing ? "保存" : model.turnRunning && model.timing === "next" && !btw ? "加入队列" : "发送"}
          </Button>
        </div>
      </div>
      {model.notice ? (
        <p role="status" className="mt-1 text-[12px] text-warning">
          {model.notice}
          {model.notice === "当前轮暂不可插入，草稿已保留。" ? (
            <Button size="sm" variant="link" className="ml-2" onClick={() => model.setTiming("next")}>
              切回下轮
            </Button>
          ) : null}
        </p>
      ) : null}
      {staleMentions.length > 0 ? <p className="mt-1 text-[12px] text-warning">失效的点名：{staleMentions.join("、")}</p> : null}
    </div>
  );
}

function ReferenceChips({ model, previews, mentioned }: { model: ConversationModel; previews: Record<string, string>; mentioned: string[] }) {
  const refs = model.references;
  const files = refs.files ?? [];
  if (files.length === 0 && refs.evidence.length === 0 && refs.resources.length === 0 && mentioned.length === 0) return null;
  return (
    <ul aria-label="引用与附件" className="flex flex-wrap gap-1 px-3 pt-2">
      {mentioned.map((label) => (
        <li key={`m-${label}`}>
          <Badge tone="accent">@{label}</Badge>
        </li>
      ))}
      {files.map((file) => (
        <li key={file.path} className="flex items-center gap-1 rounded-control bg-sunken px-1.5 py-0.5 text-[12px]">
          {previews[file.path] ? <img src={previews[file.path]} alt="" className="size-5 rounded-control object-cover" /> : null}
          <span>{file.name ?? file.path}</span>
          <IconButton
            size="sm"
            label={`移除附件 ${file.name ?? file.path}`}
            onClick={() => model.updateReferences((old) => ({ ...old, files: (old.files ?? []).filter((f) => f.path !== file.path) }))}
          >
            <X />
          </IconButton>
        </li>
      ))}
      {refs.evidence.length > 0 ? (
        <li className="flex items-center gap-1">
          <Badge>资料片段 {refs.evidence.length}</Badge>
          <IconButton size="sm" label="移除资料片段" onClick={() => model.updateReferences((old) => ({ ...old, evidence: [] }))}>
            <X />
          </IconButton>
        </li>
      ) : null}
      {refs.resources.length > 0 ? (
        <li>
          <Badge>资源提议 {refs.resources.length}</Badge>
        </li>
      ) : null}
    </ul>
  );
}
