// The sidebar ("主导航"): the workbench's own entries, then the projects with
// their conversations.

import { Bot, ChevronDown, ChevronRight, FolderOpen, LayoutList, Library, MessageSquare, Settings, Users, Workflow } from "lucide-react";
import { useState } from "react";
import { cn } from "../ui/cn";
import type { WorkbenchShell } from "./useWorkbenchShell";

export function Sidebar({ shell }: { shell: WorkbenchShell }) {
  const { navigation } = shell.context;
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(shell.record ? [shell.record.project_id] : []));
  const entries = [
    { label: "任务中心", icon: <LayoutList />, route: "task-center", go: () => navigation.openTaskCenter() },
    { label: "自动化", icon: <Workflow />, route: "automations", go: navigation.openAutomations },
    { label: "团队", icon: <Users />, route: "teams", go: navigation.openTeams },
    { label: "资源库", icon: <Library />, route: "resources", go: navigation.openResources },
    { label: "设置", icon: <Settings />, route: "settings", go: () => navigation.openSettings() },
  ];
  return (
    <nav aria-label="主导航" className="flex w-62 shrink-0 flex-col border-r border-line bg-canvas">
      <div className="flex flex-col gap-px p-2">
        {entries.map((entry) => (
          <button
            key={entry.label}
            type="button"
            onClick={entry.go}
            aria-current={shell.route === entry.route ? "page" : undefined}
            className="flex h-8 items-center gap-2.5 rounded-control px-2 text-[13px] text-fg-muted hover:bg-hover hover:text-fg aria-[current=page]:bg-selected aria-[current=page]:text-fg [&_svg]:size-4"
          >
            {entry.icon}
            {entry.label}
          </button>
        ))}
      </div>
      <div className="flex items-center justify-between px-4 pb-1 pt-3 text-[11px] font-medium text-fg-subtle">
        <span>项目</span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
        {shell.projects.length === 0 && <p className="px-2 py-3 text-xs text-fg-subtle">还没有项目</p>}
        <ul className="flex flex-col gap-px">
          {shell.projects.map((project) => {
            const open = expanded.has(project.project_id);
            const current = shell.record?.project_id === project.project_id;
            return (
              <li key={project.project_id}>
                <div className={cn("group flex h-8 items-center rounded-control", current && !shell.record?.conversation_id && "bg-selected")}>
                  <button
                    type="button"
                    aria-expanded={open}
                    aria-label={`${open ? "收起" : "展开"} ${project.name}`}
                    onClick={() =>
                      setExpanded((set) => {
                        const next = new Set(set);
                        if (next.has(project.project_id)) next.delete(project.project_id);
                        else next.add(project.project_id);
                        return next;
                      })
                    }
                    className="flex size-6 items-center justify-center rounded text-fg-subtle hover:text-fg [&_svg]:size-3.5"
                  >
                    {open ? <ChevronDown /> : <ChevronRight />}
                  </button>
                  <button
                    type="button"
                    onClick={() => void navigation.openProject(project.project_id)}
                    className="flex min-w-0 flex-1 items-center gap-2 rounded-control pr-2 text-left text-[13px] font-medium text-fg hover:text-fg [&_svg]:size-4 [&_svg]:text-fg-subtle"
                  >
                    {project.is_scratch ? <Bot /> : <FolderOpen />}
                    <span className="truncate">{project.name}</span>
                  </button>
                </div>
                {open && (
                  <ul className="ml-4 flex flex-col gap-px border-l border-line pl-1.5">
                    {project.conversations
                      .filter((c) => !c.archived)
                      .map((conversation) => {
                        const active = current && shell.record?.conversation_id === conversation.conversation_id;
                        return (
                          <li key={conversation.conversation_id}>
                            <button
                              type="button"
                              aria-current={active ? "page" : undefined}
                              onClick={() => void navigation.openConversation(project.project_id, conversation.conversation_id)}
                              className="flex h-7 w-full items-center gap-2 rounded-control px-2 text-left text-[13px] text-fg-muted hover:bg-hover hover:text-fg aria-[current=page]:bg-selected aria-[current=page]:text-fg [&_svg]:size-3.5"
                            >
                              <MessageSquare />
                              <span className="truncate">{conversation.name || "未命名对话"}</span>
                            </button>
                          </li>
                        );
                      })}
                  </ul>
                )}
              </li>
            );
          })}
        </ul>
      </div>
    </nav>
  );
}
