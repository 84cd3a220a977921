// A form's submission controller as a React hook.

import { useEffect, useState, useSyncExternalStore } from "react";
import type { ApiError } from "./errors";
import { SubmissionController, type WorkRegistrar } from "./submission";

export function useSubmission(onFailure?: (error: ApiError) => void, registerWork?: WorkRegistrar) {
  const [controller] = useState(() => new SubmissionController((error) => onFailure?.(error), registerWork));
  useEffect(() => () => controller.dispose(), [controller]);
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.snapshot(),
  );
  return { controller, state };
}
