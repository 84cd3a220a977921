// A form's submission controller as a React hook. Without arguments it reports
// failures and registers its work through the defaults the surrounding
// workbench provides.

import { createContext, useContext, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { ApiError } from "./errors";
import { SubmissionController, type WorkRegistrar } from "./submission";

export interface SubmissionDefaults {
  onFailure?(error: ApiError): void;
  registerWork?: WorkRegistrar;
}

export const SubmissionDefaultsContext = createContext<SubmissionDefaults>({});

export function useSubmission(onFailure?: (error: ApiError) => void, registerWork?: WorkRegistrar) {
  const defaults = useContext(SubmissionDefaultsContext);
  const failure = useRef(onFailure ?? defaults.onFailure);
  failure.current = onFailure ?? defaults.onFailure;
  const register = useRef(registerWork ?? defaults.registerWork);
  register.current = registerWork ?? defaults.registerWork;
  const [controller] = useState(
    () =>
      new SubmissionController(
        (error) => failure.current?.(error),
        (label, kind) => register.current?.(label, kind) ?? (() => {}),
      ),
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.snapshot(),
  );
  return { controller, state };
}
