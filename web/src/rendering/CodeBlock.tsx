// A fenced code block: header with language, line count and actions;
// highlighted within the size limits; long blocks start collapsed.

import { memo, useMemo, useState } from "react";
import { TOKEN_CLASS, highlight, lineCount } from "./highlight";
import { useCopy } from "./useCopy";

export const COLLAPSE_OVER_LINES = 40;
const COLLAPSED_LINES = 16;

function Highlighted({ language, text }: { language: string; text: string }) {
  const tokens = useMemo(() => highlight(language, text), [language, text]);
  if (!tokens) return <>{text}</>;
  return (
    <>
      {tokens.map((t, i) =>
        t.kind ? (
          <span key={i} className={TOKEN_CLASS[t.kind]}>
            {t.text}
          </span>
        ) : (
          t.text
        ),
      )}
    </>
  );
}

export const CodeBlock = memo(function CodeBlock({ language, text }: { language: string; text: string }) {
  const lines = lineCount(text);
  const long = lines > COLLAPSE_OVER_LINES;
  const [collapsed, setCollapsed] = useState(long);
  const [wrap, setWrap] = useState(false);
  const { state, copy } = useCopy();
  const shown = useMemo(() => {
    if (!collapsed) return text;
    let at = 0;
    for (let i = 0; i < COLLAPSED_LINES && at >= 0; i++) at = text.indexOf("\n", at + 1);
    return at > 0 ? text.slice(0, at) : text;
  }, [collapsed, text]);
  return (
    <div className="code-block" data-language={language || undefined}>
      <div className="code-head">
        <span className="code-lang">{language || "text"}</span>
        <span className="code-lines">共 {lines} 行</span>
        <span className="code-actions">
          {long ? (
            <button type="button" aria-expanded={!collapsed} onClick={() => setCollapsed(!collapsed)}>
              {collapsed ? `展开全部 ${lines} 行` : "收起长代码块"}
            </button>
          ) : null}
          <button type="button" aria-pressed={wrap} onClick={() => setWrap(!wrap)}>
            {wrap ? "取消自动换行" : "自动换行"}
          </button>
          <button type="button" onClick={() => void copy(text)}>
            {state === "done" ? "已复制" : state === "failed" ? "复制未完成" : "复制代码"}
          </button>
        </span>
      </div>
      <pre className={wrap ? "code-body code-wrap" : "code-body"} data-collapsed={collapsed || undefined} tabIndex={0}>
        <code>
          <Highlighted language={language} text={shown} />
        </code>
      </pre>
      {long && !collapsed ? (
        <button type="button" className="code-foot" onClick={() => setCollapsed(true)}>
          收起代码
        </button>
      ) : null}
    </div>
  );
});
