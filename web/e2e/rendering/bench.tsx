// The transcript bench's page: 500 messages in the transcript viewport and a
// streaming message at the end that grows on request.

import { useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../../src/index.css";
import { lookupStats } from "../../src/rendering/conversationLookup";
import { chunkStats } from "../../src/rendering/markdownRenderer";
import { MessageCard } from "../../src/rendering/MessageCard";
import { mermaidStats } from "../../src/rendering/mermaidRender";
import { liveObjectUrls } from "../../src/rendering/objectUrls";
import { RenderContext, type RenderSurroundings } from "../../src/rendering/renderContext";
import { MountedTail } from "../../src/transcript/mountedTail";
import { TranscriptViewport } from "../../src/transcript/TranscriptViewport";
import { benchMessages, streamingText } from "./fixtures";

const messages = benchMessages();
const surroundings: RenderSurroundings = {
  currentProjectId: "p1",
  resolveConversation: async (id) => {
    await new Promise((r) => setTimeout(r, 5));
    return { conversationId: id, projectId: "p1", name: `对话 ${id.slice(-2)}`, coordinatorRuntime: "claude" };
  },
};

let grow: (text: string) => void = () => {};
let open: () => void = () => {};

function Page({ initial }: { initial: string }) {
  // The conversation view is there before its messages, as in the workbench.
  const [list, setList] = useState<typeof messages>([]);
  const [streaming, setStreaming] = useState("");
  grow = setStreaming;
  open = () => {
    setList(messages);
    setStreaming(initial);
  };
  return (
    <RenderContext.Provider value={surroundings}>
      <div className="h-[900px]">
        <TranscriptViewport memoryKey="bench" changeKey={`${list.length}:${streaming.length}`} running>
          <MountedTail items={list} keyOf={(m) => m.id}>
            {(shown) =>
              shown.map((m) => (
                <MessageCard key={m.id} author={m.role === "user" ? "我" : "Claude"} role={m.role} content={m.text} anchorKey={m.id} />
              ))
            }
          </MountedTail>
          {streaming ? <MessageCard author="Claude" role="coordinator" content={streaming} anchorKey="streaming" /> : null}
        </TranscriptViewport>
      </div>
    </RenderContext.Provider>
  );
}

const root = createRoot(document.getElementById("root")!);
let text = streamingText(20_000);
root.render(<Page initial={text} />);
// The conversation opens in a task of its own, as when its messages arrive:
// loading this page's modules and making the messages are not part of it
// (the long tasks before this mark are counted apart).
setTimeout(() => {
  performance.mark("transcript-open");
  open();
}, 100);

Object.assign(window, {
  __bench: {
    diagrams: () => ({ ...mermaidStats }),
    mathReady: () => document.querySelectorAll("math").length,
    append(chars: string) {
      const before = chunkStats.renders;
      text += chars;
      const started = performance.now();
      flushSync(() => grow(text));
      return { ms: performance.now() - started, chunks: chunkStats.renders - before };
    },
    stats: () => ({
      domNodes: document.getElementsByTagName("*").length,
      heap: (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? null,
      lookups: lookupStats.lookups,
      uniqueIds: lookupStats.ids.size,
      objectUrls: liveObjectUrls(),
    }),
    close() {
      root.unmount();
      return liveObjectUrls();
    },
  },
});
