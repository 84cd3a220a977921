// The screens shown instead of the retained page: after leaving it ("left")
// and after the service stopped ("exited").

import { BrandMark } from "../boot/BrandMark";
import { Button } from "../ui/Button";
import { Callout } from "../ui/States";
import { exitRecordFailed, type ExitFlow, type ExitFlowState, showsUnsavedNote } from "./exitFlow";
import { hasUnconfirmed, unconfirmedList } from "./exitDialog";
import { UnconfirmedList } from "./ExitDialog";

export function AwayScreen({ flow, state }: { flow: ExitFlow; state: ExitFlowState }) {
  const left = state.view === "left";
  const host = state.hostRequest;
  return (
    <main className="flex min-h-screen items-center justify-center bg-canvas p-6 text-fg">
      <section aria-labelledby="away-title" className="flex w-full max-w-md flex-col gap-3 rounded-card border border-line bg-surface p-8 shadow-card">
        <header className="flex items-center gap-3">
          <BrandMark className="size-8" />
          <span className="text-base font-semibold">Tessoric</span>
        </header>
        <h1 id="away-title" className="mt-2 text-lg font-semibold">
          {left ? "已离开当前页面" : "本地服务已停止"}
        </h1>
        <p className="text-[13px] text-fg-muted">{left ? "后台继续运行，本页已停止刷新，连接与草稿保留。" : "工作区文件与会话记录已保存。"}</p>
        {!left && hasUnconfirmed(state.status) && <UnconfirmedList lines={unconfirmedList(state.status)} />}
        {!left && exitRecordFailed(state) && (
          <Callout tone="warning" title="退出记录保存尚未确认">
            请保留当前页面核对状态，窗口不会自动关闭。
          </Callout>
        )}
        {showsUnsavedNote(state) && <p className="text-[13px] text-warning">未保存的输入只在本页，关闭标签页后会丢失。</p>}
        <div className="mt-2 flex flex-wrap gap-2">
          {left ? (
            <Button variant="primary" onClick={flow.returnToWorkbench}>
              返回工作台
            </Button>
          ) : (
            <Button variant="primary" onClick={flow.showSavedPage}>
              查看保留的页面
            </Button>
          )}
          {host?.serviceEnded && <Button onClick={() => void flow.releaseWindow()}>关闭窗口</Button>}
        </div>
      </section>
    </main>
  );
}
