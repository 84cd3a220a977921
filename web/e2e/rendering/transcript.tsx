// The transcript check page: a conversation whose earlier history loads in
// pages, new messages on request, and a second conversation to switch to.

import { StrictMode, useMemo, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import "../../src/index.css";
import { MessageCard } from "../../src/rendering/MessageCard";
import { MountedTail } from "../../src/transcript/mountedTail";
import { TranscriptViewport, type TranscriptHandle } from "../../src/transcript/TranscriptViewport";
import type { RailEntry } from "../../src/transcript/rail";

interface Entry {
  id: string;
  role: "user" | "coordinator";
  text: string;
}

const params = new URLSearchParams(location.search);
const TOTAL = Number(params.get("total") ?? 120);
const PAGE = 30;

function conversation(name: string, total: number): Entry[] {
  return Array.from({ length: total }, (_, i) => ({
    id: `${name}-${i}`,
    role: i % 2 === 0 ? "user" : "coordinator",
    text:
      i % 2 === 0
        ? `${name} 第 ${i / 2 + 1} 个问题：请检查第 ${i} 段数据${i === 4 ? "，关键词 稀有标记" : ""}。`
        : `${name} 的回答 ${i}：${"分析内容。".repeat(8 + (i % 5) * 6)}`,
  }));
}

function Page() {
  const all = useMemo(() => ({ A: conversation("A", TOTAL), B: conversation("B", 40) }), []);
  const [current, setCurrent] = useState<"A" | "B">("A");
  const [loaded, setLoaded] = useState({ A: PAGE * 2, B: 40 });
  const [extra, setExtra] = useState<Record<string, Entry[]>>({ A: [], B: [] });
  const [loading, setLoading] = useState(false);
  const [failNext, setFailNext] = useState(false);
  const [error, setError] = useState(false);
  // A conversation opened "late" shows its messages only once they arrive.
  const [arriving, setArriving] = useState(false);
  const handle = useRef<TranscriptHandle>(null);
  const loads = useRef(0);

  const list = arriving ? [] : [...all[current].slice(all[current].length - loaded[current]), ...extra[current]];
  const cursor = loaded[current] < all[current].length ? `c${loaded[current]}` : null;
  const load = () => {
    if (loading) return;
    loads.current += 1;
    setLoading(true);
    setTimeout(() => {
      setLoading(false);
      if (failNext) {
        setFailNext(false);
        setError(true);
        return;
      }
      setError(false);
      setLoaded((l) => ({ ...l, [current]: Math.min(all[current].length, l[current] + PAGE) }));
    }, 300);
  };

  const rail: RailEntry[] = list
    .filter((e) => e.role === "user")
    .map((e, i) => ({ index: i + 1, id: e.id, anchor: e.id, userText: e.text, replyText: "回答", status: "completed" }));

  Object.assign(window, {
    __append: () =>
      setExtra((x) => ({ ...x, [current]: [...x[current], { id: `${current}-new-${x[current].length}`, role: "coordinator", text: "新的输出。".repeat(30) }] })),
    __switch: (c: "A" | "B", late = false) => {
      setCurrent(c);
      if (!late) return;
      setArriving(true);
      setTimeout(() => setArriving(false), 300);
    },
    __locate: (id: string) => handle.current?.locate(id),
    __failNext: () => setFailNext(true),
    __loads: () => loads.current,
  });

  return (
    <div className="mx-auto h-[500px] max-w-3xl border border-line" data-testid="frame">
      <TranscriptViewport
        ref={handle}
        memoryKey={current}
        changeKey={`${current}:${list.length}:${list[0]?.id}`}
        history={{ cursor, loading, disabled: false, error, load }}
        searchEntries={list.map((e) => ({ key: e.id, label: "", text: e.text, author: e.role === "user" ? "我" : "Claude", observedAt: 0 }))}
        bookmarks={[]}
        railEntries={rail}
      >
        <MountedTail items={list} keyOf={(e) => e.id}>
          {(shown) =>
            shown.map((e) => (
              <MessageCard key={e.id} author={e.role === "user" ? "我" : "Claude"} role={e.role} content={e.text} plainText anchorKey={e.id} />
            ))
          }
        </MountedTail>
      </TranscriptViewport>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
