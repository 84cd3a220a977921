// One table over the dialogs that write: the first send is answered with a
// bare 503 (its outcome unknown), the user presses the retry, and the service
// must see the very same request again: same command id, same body.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { NativeWriteDialog, type NativeDialogState } from "../channels/NativeWriteDialog";
import { configPath, savedChannel } from "../channels/testing";
import { TaskManagement } from "../tasks/TaskManagement";
import { useWorkbench } from "./context";
import { renderScreen } from "./testing";

const servicePath = (request: Recorded) => new URL(request.url).pathname.replace(/^\/api\/v1/, "");
const unavailable = () => jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用。" } });

const awaitingReview = {
  id: "task-a",
  version: "5",
  status: "awaiting_review",
  project_id: "p",
  available_actions: ["revise", "review"],
  current_revision: { number: 2, requirements: { goal: "复现基线", work_scope: "s", deliverables: ["d"], acceptance_criteria: ["误差小于 1%"] } },
  submissions: [{ submission_id: "sub-1", revision: 2, summary: "已提交" }],
  review_candidate: { submission_id: "sub-1", revision: 2 },
};

function Tasks() {
  const { serviceClient } = useWorkbench();
  return <TaskManagement client={serviceClient.forProject("p")} projectId="p" connected initialTask="task-a" active />;
}

function Native({ state }: { state: NativeDialogState }) {
  const { agentConfigClient } = useWorkbench();
  return <NativeWriteDialog client={agentConfigClient} state={state} onClose={vi.fn()} onReload={async () => null} onWritten={vi.fn()} onRelease={vi.fn()} />;
}

interface WriteCase {
  name: string;
  /** Renders the screen; `write` answers the writes, anything else is the case's own. */
  render(write: (request: Recorded) => Response): { requests: Recorded[] };
  /** Whether a request is the write under test. */
  isWrite(request: Recorded): boolean;
  /** Fills the form and presses the button that writes. */
  submit(): Promise<void>;
  retryLabel: string;
  /** The service's answer to a write it applied. */
  applied(request: Recorded): Response;
}

const nativeCase = (action: NativeDialogState["action"], button: string): WriteCase => ({
  name: `the native write dialog (${action})`,
  render: (write) =>
    renderScreen(<Native state={{ action, runtime: "kimi", applied: { version: "1", status: "managed" }, channel: action === "apply" ? savedChannel() : null, model: action === "apply" ? "m1" : null }} />, {
      respond: (request) => {
        const path = configPath(request);
        if (path === "/agents/kimi/preview") return jsonReply(200, { expected_version: "1", preview_id: "np-1", target_path: "~/.kimi/config.json", changes: [], warnings: [] });
        if (path === `/agents/kimi/${action}`) return write(request);
        return jsonReply(404, { error: { code: "not_found", message: "无" } });
      },
    }),
  isWrite: (request) => configPath(request) === `/agents/kimi/${action}`,
  submit: async () => {
    await screen.findByText("本机文件已与预期一致，没有字段需要修改。");
    fireEvent.click(screen.getByRole("button", { name: button }));
  },
  retryLabel: "重试同一请求",
  applied: (request) => jsonReply(200, { command_id: (request.body as { command_id: string }).command_id, change: null }),
});

const cases: WriteCase[] = [
  {
    name: "the acceptance dialog",
    render: (write) =>
      renderScreen(<Tasks />, {
        project: { projectId: "p" },
        respond: (request) => {
          const path = servicePath(request);
          if (path.endsWith("/review")) return write(request);
          if (path === "/projects/p/task-records/task-a") return jsonReply(200, awaitingReview);
          return jsonReply(200, { items: path === "/projects/p/task-records" ? [awaitingReview] : [] });
        },
      }),
    isWrite: (request) => servicePath(request).endsWith("/review"),
    submit: async () => {
      fireEvent.click(await screen.findByRole("button", { name: "验收当前提交" }));
      fireEvent.change(screen.getByLabelText("第 1 项判断"), { target: { value: "satisfied" } });
      fireEvent.change(screen.getByLabelText("第 1 项依据"), { target: { value: "复跑误差 0.4%" } });
      fireEvent.change(screen.getByLabelText("验收说明"), { target: { value: "结果可复现" } });
      fireEvent.click(screen.getByRole("button", { name: "保存验收" }));
    },
    retryLabel: "重试原请求",
    applied: () => jsonReply(200, { task: { ...awaitingReview, version: "6", status: "completed", available_actions: [] } }),
  },
  nativeCase("apply", "备份并应用"),
  nativeCase("restore", "恢复原配置"),
  nativeCase("rollback", "确认撤销"),
];

describe("a write whose outcome is unknown", () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s: the retry sends the same command id and body", async (_name, c) => {
    let writes = 0;
    const view = c.render((request) => (++writes === 1 ? unavailable() : c.applied(request)));
    await c.submit();
    fireEvent.click(await screen.findByRole("button", { name: c.retryLabel }));
    await waitFor(() => expect(view.requests.filter(c.isWrite)).toHaveLength(2));
    const [first, second] = view.requests.filter(c.isWrite);
    expect(second.body).toEqual(first.body);
  });
});
