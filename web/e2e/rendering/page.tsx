// The rendering check page: a rich agent message, a message with the unsafe
// cases, and a sandboxed HTML preview published to the stand-in.

import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "../../src/index.css";
import { HtmlPreview } from "../../src/preview/HtmlPreview";
import { lookupStats } from "../../src/rendering/conversationLookup";
import { MessageCard } from "../../src/rendering/MessageCard";
import { liveObjectUrls } from "../../src/rendering/objectUrls";
import { RenderContext, type RenderSurroundings } from "../../src/rendering/renderContext";
import { EDGE_MESSAGE, ORDINARY_MESSAGE, RICH_MESSAGE, SANDBOX_HTML } from "./fixtures";

const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";

const surroundings: RenderSurroundings = {
  currentProjectId: "p1",
  resolveConversation: async (id) => ({
    conversationId: id,
    projectId: "p1",
    name: "数据清洗与对齐",
    coordinatorRuntime: "claude",
  }),
  openConversation: () => {},
  openFile: () => {},
};

async function publish(html: string, title: string) {
  const response = await fetch("/api/v1/html-sandbox", {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ html, title }),
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}

const opened: string[] = [];
Object.assign(window, { __opened: opened, __liveObjectUrls: liveObjectUrls, __lookups: lookupStats });

function Page() {
  const [shown, setShown] = useState(true);
  Object.assign(window, { __close: () => setShown(false) });
  if (!shown) return <p>已关闭</p>;
  return (
    <RenderContext.Provider value={surroundings}>
      <main className="mx-auto flex max-w-3xl flex-col gap-4 p-6" data-testid="transcript">
        <MessageCard author="我" role="user" content="请总结第三轮实验，并对照 ts-c-0a1b2c3d4e5f 里的结论。" anchorKey="u1" />
        <MessageCard
          author="Claude"
          role="coordinator"
          runtime="claude"
          content={RICH_MESSAGE}
          anchorKey="m1"
          messageId="m1"
          actions={{ copy: { enabled: true }, quote: { enabled: true, run: () => {} }, bookmark: { enabled: true, run: () => {} } }}
          relatedWork={{ name: "第三轮训练", open: () => {} }}
        />
        <div data-testid="edge">
          <MessageCard author="Codex" role="executor" content={EDGE_MESSAGE} anchorKey="m2" />
        </div>
        <div data-testid="ordinary">
          <MessageCard author="Gemini" role="executor" content={ORDINARY_MESSAGE} anchorKey="m3" />
        </div>
        <HtmlPreview title="交互报告" html={SANDBOX_HTML} publish={publish} openExternal={(url) => opened.push(url)} />
      </main>
    </RenderContext.Provider>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
