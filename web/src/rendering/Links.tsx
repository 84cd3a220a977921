// Links in rendered Markdown: chips for conversations and contract records,
// web links in a new browsing context, workspace files opened in the reader,
// and plain text for everything else. Images are never fetched.

import type { ReactNode } from "react";
import { ContractChip, ConversationChip } from "./Chips";
import { classifyLink, describePosition, type FileReference } from "./links";
import { useRenderSurroundings } from "./renderContext";
import { useCopy } from "./useCopy";

function textOf(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === "boolean") return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOf).join("");
  if (typeof node === "object" && "props" in node) return textOf((node.props as { children?: ReactNode }).children);
  return "";
}

export function FileLink({ file, children }: { file: FileReference; children?: ReactNode }) {
  const { openFile } = useRenderSurroundings();
  const { state, copy } = useCopy();
  const label = textOf(children);
  const position = describePosition(file);
  return (
    <span className="file-link">
      {label && label !== file.path ? <span>{children}</span> : null}
      <button
        type="button"
        className="file-link-open"
        disabled={!openFile}
        title={position ? `${file.path} · ${position}` : file.path}
        onClick={() => openFile?.(file.path, file)}
      >
        在右栏阅读
      </button>
      <code className="file-link-path">{file.path}</code>
      <button type="button" className="file-link-copy" aria-label="复制文件路径" title="复制文件路径" onClick={() => void copy(file.path)}>
        {state === "done" ? "已复制" : "复制文件路径"}
      </button>
    </span>
  );
}

export function RenderedLink({ href, children }: { href?: string; children?: ReactNode }) {
  const target = classifyLink(href);
  switch (target.kind) {
    case "conversation":
      return <ConversationChip id={target.id} />;
    case "contract":
      return <ContractChip refValue={target.ref} text={children} />;
    case "web":
      return (
        <a href={target.url} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer" className="md-link">
          {children}
        </a>
      );
    case "file":
      return <FileLink file={target.file}>{children}</FileLink>;
    default:
      return <span>{children}</span>;
  }
}

export function inertImageText(alt: string | undefined): string {
  const text = (alt ?? "").trim();
  return text ? `[图片：${text}]` : "[图片]";
}

export function InertImage({ alt }: { alt?: string }) {
  return <span className="md-image">{inertImageText(alt)}</span>;
}
