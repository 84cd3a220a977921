// The one card every message and event of the transcript is shown through.

import { memo, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { ConversationChip } from "./Chips";
import { MarkdownView } from "./MarkdownView";
import { estimatedHeight, useNearViewport } from "./nearViewport";
import { stripMarkdown, userTextPieces } from "./plainText";
import { writeClipboard } from "./useCopy";

export type MessageRole = "user" | "coordinator" | "executor" | "system";

export interface CardAction {
  enabled: boolean;
}

export interface MessageCardProps {
  author: string;
  role: MessageRole;
  runtime?: string;
  content: string;
  /** A view prepared by the caller, shown instead of the content. */
  contentView?: ReactNode;
  source?: unknown;
  status?: { label: string; quiet?: boolean; alert?: "warning" | "danger" };
  relatedWork?: { name?: string; open: () => void };
  eventKind?: "tool" | "status" | null;
  plainText?: boolean;
  messageId?: string;
  anchorKey?: string;
  bookmarked?: boolean;
  actions?: {
    copy?: CardAction;
    reuse?: CardAction & { run: (text: string) => void };
    quote?: CardAction & { run: (text: string) => void };
    bookmark?: CardAction & { run: () => void };
    fork?: CardAction & { run: () => void };
  };
}

const ROLE_LABEL: Partial<Record<MessageRole, string>> = { coordinator: "主控", executor: "执行者", system: "Tess" };

export const CONFIRMATION_MS = 2200;

function UserText({ text }: { text: string }) {
  return (
    <div className="md-plain message-plain">
      {userTextPieces(text).map((piece, i) =>
        piece.kind === "text" ? <span key={i}>{piece.text}</span> : <ConversationChip key={i} id={piece.id} />,
      )}
    </div>
  );
}

export const MessageCard = memo(function MessageCard(props: MessageCardProps) {
  const { author, role, content, actions, eventKind } = props;
  const isEvent = !!eventKind;
  const body = useRef<HTMLDivElement>(null);
  const [notice, setNotice] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const confirm = (text: string, ms = CONFIRMATION_MS) => {
    setNotice(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setNotice(""), ms);
  };

  const roleLabel = ROLE_LABEL[role];
  const showRole = roleLabel && !author.includes(roleLabel);

  const selectedText = (): string => {
    const selection = typeof window !== "undefined" ? window.getSelection() : null;
    if (!selection || selection.isCollapsed || !body.current) return "";
    const range = selection.getRangeAt(0);
    return body.current.contains(range.commonAncestorContainer) ? selection.toString().trim() : "";
  };

  const onCopy = async (event: MouseEvent) => {
    const plain = event.shiftKey;
    const ok = await writeClipboard(plain ? stripMarkdown(content) : content);
    confirm(ok ? (plain ? "已复制纯文本" : "已复制") : "复制未完成，请选中文字复制。", 2000);
  };

  // In a long transcript Markdown (mathematics, code, tables, diagrams)
  // renders once the card comes near the view; until then a placeholder of
  // about its height stands in.
  const near = useNearViewport(body);
  const label = `${author}${isEvent ? "的记录" : "的消息"}`;

  let view: ReactNode;
  if (props.contentView) view = props.contentView;
  else if (role === "user") view = <UserText text={content} />;
  else if (props.plainText) view = <div className="md-plain message-plain">{content}</div>;
  else if (!near) view = <div className="message-deferred" style={{ height: estimatedHeight(content) }} />;
  else view = <MarkdownView text={content} />;

  return (
    <article
      className="message-card"
      data-role={role}
      data-event={eventKind ?? undefined}
      data-transcript-anchor={props.anchorKey}
      data-message-id={props.messageId}
      aria-label={label}
    >
      <header className="message-head">
        <span className="message-author">{author}</span>
        {showRole ? <span className="message-role">{roleLabel}</span> : null}
        {props.bookmarked ? <span className="message-badge">已收藏</span> : null}
        {props.status && !props.status.quiet ? (
          <span className="message-status" data-alert={props.status.alert} role={props.status.alert ? "status" : undefined}>
            {props.status.label}
          </span>
        ) : null}
      </header>
      <div ref={body} className="message-body">
        {view}
      </div>
      {!isEvent && (actions || props.relatedWork) ? (
        <footer className="message-foot">
          {actions?.copy ? (
            <button type="button" disabled={!actions.copy.enabled} onClick={(e) => void onCopy(e)} title="复制消息（按住 Shift 复制纯文本）">
              复制消息
            </button>
          ) : null}
          {actions?.reuse ? (
            <button
              type="button"
              disabled={!actions.reuse.enabled}
              onClick={() => {
                actions.reuse!.run(content);
                confirm("文字已加入草稿");
              }}
            >
              复用文字
            </button>
          ) : null}
          {actions?.quote ? (
            <button
              type="button"
              disabled={!actions.quote.enabled}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                actions.quote!.run(selectedText() || content);
                confirm("已引用到草稿");
              }}
            >
              引用
            </button>
          ) : null}
          {actions?.bookmark ? (
            <button type="button" disabled={!actions.bookmark.enabled} aria-pressed={!!props.bookmarked} onClick={actions.bookmark.run}>
              {props.bookmarked ? "取消收藏" : "收藏此消息"}
            </button>
          ) : null}
          {actions?.fork ? (
            <button type="button" disabled={!actions.fork.enabled} onClick={actions.fork.run}>
              分叉新对话
            </button>
          ) : null}
          {props.relatedWork ? (
            <button type="button" className="message-related" onClick={props.relatedWork.open}>
              {props.relatedWork.name ? `查看任务 · ${props.relatedWork.name}` : "查看相关任务"}
            </button>
          ) : null}
          <span className="message-notice" role="status" aria-live="polite">
            {notice}
          </span>
        </footer>
      ) : null}
    </article>
  );
});
