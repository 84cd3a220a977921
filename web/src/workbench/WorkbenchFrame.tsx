// The drawn workbench: title bar, banners, sidebar and the main area with the
// route's screen. "settings" replaces the whole frame; the conversation stays
// mounted (hidden and inert) while another route is on show.

import { useState } from "react";
import type { ConnectionState } from "../connection/connectionState";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { Input } from "../ui/Input";
import { AUTH_BANNER, DISCONNECTED_BANNER } from "./connectionRules";
import { Banner } from "./Banner";
import { RouteView } from "./RouteView";
import { ROUTE_TITLES } from "./routes";
import { Sidebar } from "./Sidebar";
import type { WorkbenchShell } from "./useWorkbenchShell";
import { WorkbenchTitleBar } from "./WorkbenchTitleBar";

export interface WorkbenchFrameProps {
  shell: WorkbenchShell;
  shellState: ConnectionState | null;
  onConnect(token: string): void;
}

export function WorkbenchFrame({ shell, shellState, onConnect }: WorkbenchFrameProps) {
  const { route, project, context } = shell;
  const { navigation } = context;
  const [collapsed, setCollapsed] = useState(false);
  const screenProps = { taskCenter: shell.taskCenter, settings: shell.settingsTarget };

  if (route === "settings") {
    return (
      <div className="flex h-screen flex-col bg-canvas text-fg">
        <RouteView route="settings" active {...screenProps} />
        <ReconnectDialog shell={shell} onConnect={onConnect} />
      </div>
    );
  }

  const recovering = shellState?.state === "recovering";
  const showConnectionBanner = shell.status !== "connected" && !recovering;
  const breadcrumb = route === "chat" || route === "entry" ? (project?.name ?? "项目空间") : ROUTE_TITLES[route];

  return (
    <div className="flex h-screen min-h-0 flex-col bg-canvas text-fg">
      <WorkbenchTitleBar
        projectTitle={breadcrumb}
        sidebarCollapsed={collapsed}
        onToggleSidebar={() => setCollapsed((c) => !c)}
        right={
          project && route !== "chat" ? (
            <Button size="sm" variant="ghost" onClick={navigation.returnToChat}>
              返回对话
            </Button>
          ) : undefined
        }
      />
      {showConnectionBanner &&
        (shell.status === "authentication" ? (
          <Banner tone="warning" action={<Button size="sm" onClick={() => shell.setReconnectOpen(true)}>重新连接</Button>}>
            {AUTH_BANNER}
          </Banner>
        ) : (
          <Banner tone="danger" action={<Button size="sm" onClick={() => void shell.readProjects()}>重新检查</Button>}>
            {DISCONNECTED_BANNER}
          </Banner>
        ))}
      <div className="flex min-h-0 flex-1">
        {!collapsed && <Sidebar shell={shell} />}
        <main className="relative flex min-w-0 flex-1 flex-col bg-surface" aria-busy={shell.locked || undefined}>
          {project && (
            <div className={route === "chat" ? "flex min-h-0 flex-1 flex-col" : "hidden"} inert={route !== "chat"}>
              <RouteView route="chat" active={route === "chat"} {...screenProps} />
            </div>
          )}
          {route !== "chat" && <RouteView route={route} active {...screenProps} />}
          {route === "chat" && !project && <RouteView route="entry" active {...screenProps} />}
        </main>
      </div>
      <ReconnectDialog shell={shell} onConnect={onConnect} />
    </div>
  );
}

function ReconnectDialog({ shell, onConnect }: { shell: WorkbenchShell; onConnect(token: string): void }) {
  const [value, setValue] = useState("");
  const close = () => {
    setValue("");
    shell.setReconnectOpen(false);
  };
  const submit = () => {
    const key = value.trim();
    close();
    shell.setStatus(key ? "connecting" : "authentication");
    onConnect(key);
  };
  return (
    <Dialog
      open={shell.reconnectOpen}
      onClose={close}
      title="重新连接本地服务"
      description="粘贴本次启动密钥；未提交的内容会保留。"
      size="sm"
      footer={
        <>
          <Button onClick={close}>取消</Button>
          <Button variant="primary" onClick={submit}>
            连接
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
          启动密钥
          <Input
            type="password"
            autoComplete="off"
            spellCheck={false}
            placeholder="粘贴启动密钥"
            value={value}
            onChange={(event) => setValue(event.target.value)}
          />
        </label>
      </form>
    </Dialog>
  );
}
