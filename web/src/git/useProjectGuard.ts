// Replies to a request made for another project are dropped: each read asks
// `guard()` for a token and keeps its result only while `current(token)` holds.

import { useCallback, useRef } from "react";
import { ApiError, toApiError } from "../api/errors";
import { useWorkbench } from "../workbench/context";

export function useProjectGuard(projectId: string) {
  const latest = useRef(projectId);
  latest.current = projectId;
  const seq = useRef(0);
  const guard = useCallback(() => ({ projectId: latest.current, seq: ++seq.current }), []);
  const current = useCallback((token: { projectId: string; seq: number }) => token.projectId === latest.current, []);
  return { guard, current, latest };
}

/** A lost connection or a refused key goes to the workbench; other refusals stay on the panel. */
export function useConnectionFailure() {
  const { onFailure } = useWorkbench();
  return useCallback(
    (thrown: unknown): ApiError => {
      const error = toApiError(thrown);
      if (error.uncertain || error.status === 401) onFailure(error);
      return error;
    },
    [onFailure],
  );
}
