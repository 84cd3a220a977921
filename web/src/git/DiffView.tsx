// One file's difference: loaded on first show, with a retry when the read fails.

import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Spinner, cn } from "../ui";
import { CREDENTIAL_CONTENT_HIDDEN, isCredentialFile } from "../workspace/fileKinds";
import { diffLines, diffNotice, type DiffLineKind } from "./gitPanel";
import { useConnectionFailure } from "./useProjectGuard";

export interface LoadedDiff {
  diff: string;
  truncated: boolean;
  binary: boolean;
}

const LINE_STYLES: Record<DiffLineKind, string> = {
  add: "bg-success-soft text-fg",
  remove: "bg-danger-soft text-fg",
  hunk: "text-info",
  meta: "text-fg-subtle",
  context: "text-fg-muted",
};

/** A file's difference; a credential file's is never asked for. */
export function DiffView({ path, ...props }: { path: string; load(): Promise<LoadedDiff>; untracked?: boolean; label: string }) {
  if (isCredentialFile(path)) return <p className="px-3 py-2 text-[12px] text-fg-muted">{CREDENTIAL_CONTENT_HIDDEN}</p>;
  return <LoadedDiffView {...props} />;
}

function LoadedDiffView({ load, untracked = false, label }: { load(): Promise<LoadedDiff>; untracked?: boolean; label: string }) {
  const report = useConnectionFailure();
  // The loader is fixed for the life of the view.
  const loader = useRef(load);
  const [state, setState] = useState<{ diff: LoadedDiff | null; failed: boolean }>({ diff: null, failed: false });
  const read = useCallback(() => {
    let live = true;
    setState({ diff: null, failed: false });
    loader.current().then(
      (diff) => live && setState({ diff, failed: false }),
      (error: unknown) => {
        report(error);
        if (live) setState({ diff: null, failed: true });
      },
    );
    return () => {
      live = false;
    };
  }, [report]);
  useEffect(() => read(), [read]);

  if (state.failed) {
    return (
      <div role="alert" className="flex items-center gap-2 px-3 py-2 text-[12px] text-fg-muted">
        差异没有载入，请重试。
        <Button size="sm" variant="ghost" onClick={() => read()}>
          重试
        </Button>
      </div>
    );
  }
  if (!state.diff) {
    return (
      <div role="status" className="flex items-center gap-2 px-3 py-2 text-[12px] text-fg-muted">
        <Spinner size="sm" />
        正在载入差异…
      </div>
    );
  }
  const notice = diffNotice(state.diff, untracked);
  if (notice) return <p className="px-3 py-2 text-[12px] text-fg-muted">{notice}</p>;
  return (
    <div role="region" aria-label={label} className="max-h-80 overflow-auto bg-sunken">
      <pre className="min-w-max py-1 font-mono text-[11.5px] leading-[1.55]">
        {diffLines(state.diff.diff).map((line, index) => (
          <div key={index} className={cn("px-3", LINE_STYLES[line.kind])}>
            {line.text || " "}
          </div>
        ))}
      </pre>
      {state.diff.truncated ? <p className="px-3 py-1 text-[11px] text-fg-subtle">差异过长，只显示了开头部分。</p> : null}
    </div>
  );
}
