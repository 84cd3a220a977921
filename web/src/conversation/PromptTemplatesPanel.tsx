// Prompt templates ("提示词模板"): the built-in ones and the user's own; inserting one
// appends it and selects its first placeholder.

import { useState } from "react";
import { Button } from "../ui/Button";
import { Input, Textarea } from "../ui/Input";
import { BUILTIN_TEMPLATES, CATEGORIES, CUSTOM_CATEGORY, insertTemplate, loadTemplates, newTemplate, saveTemplates } from "./promptTemplates";

export interface PromptTemplatesPanelProps {
  current: string;
  onInsert(result: { text: string; selection: [number, number] }): void;
  onClose(): void;
}

export function PromptTemplatesPanel({ current, onInsert, onClose }: PromptTemplatesPanelProps) {
  const [custom, setCustom] = useState(loadTemplates);
  const [adding, setAdding] = useState(false);
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const groups = [...CATEGORIES, CUSTOM_CATEGORY].map((category) => ({
    category,
    items: [...BUILTIN_TEMPLATES, ...custom].filter((t) => (t.category || CUSTOM_CATEGORY) === category),
  }));

  const save = () => {
    if (!body.trim()) return;
    const next = [...custom, newTemplate(title, body)];
    saveTemplates(next);
    setCustom(next);
    setAdding(false);
    setTitle("");
    setBody("");
  };

  return (
    <section aria-label="提示词模板" className="mb-2 max-h-80 overflow-y-auto rounded-card border border-line bg-surface p-2 shadow-card" onKeyDown={(e) => e.key === "Escape" && onClose()}>
      <div className="mb-1 flex items-center gap-2">
        <span className="text-[12px] font-medium">提示词模板</span>
        <Button size="sm" variant="ghost" className="ml-auto" onClick={() => setAdding(!adding)}>
          新建模板
        </Button>
        <Button size="sm" variant="ghost" onClick={onClose}>
          关闭
        </Button>
      </div>
      {adding ? (
        <div className="mb-2 flex flex-col gap-1">
          <Input aria-label="模板标题" placeholder="标题（可不填）" value={title} onChange={(e) => setTitle(e.target.value)} />
          <Textarea aria-label="模板内容" placeholder="内容，用 {{占位}} 标出要填写的部分" value={body} onChange={(e) => setBody(e.target.value)} />
          <Button size="sm" variant="primary" onClick={save} disabled={!body.trim()}>
            保存模板
          </Button>
        </div>
      ) : null}
      {groups
        .filter((g) => g.items.length > 0)
        .map((group) => (
          <div key={group.category} className="mb-1">
            <h3 className="px-1 text-[11px] text-fg-subtle">{group.category}</h3>
            <ul>
              {group.items.map((template) => (
                <li key={template.id}>
                  <button
                    type="button"
                    className="w-full rounded-control px-2 py-1 text-left text-[13px] hover:bg-hover"
                    onClick={() => onInsert(insertTemplate(current, template.body))}
                  >
                    {template.title}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ))}
    </section>
  );
}
