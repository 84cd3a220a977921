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

/**
 * One submission controller per key, kept by the list rather than by its rows:
 * a row hidden by a filter, or a list replaced by another view for a while,
 * finds its uncertain write (and its command identifiers) again when it returns.
 */
export function useKeyedSubmissions(onFailure?: (error: ApiError) => void, registerWork?: WorkRegistrar) {
  const defaults = useContext(SubmissionDefaultsContext);
  const failure = useRef(onFailure ?? defaults.onFailure);
  failure.current = onFailure ?? defaults.onFailure;
  const register = useRef(registerWork ?? defaults.registerWork);
  register.current = registerWork ?? defaults.registerWork;
  const [controllers] = useState(() => new Map<string, SubmissionController>());
  useEffect(() => () => controllers.forEach((controller) => controller.dispose()), [controllers]);
  const [controllerFor] = useState(() => (key: string) => {
    let controller = controllers.get(key);
    if (!controller) {
      controller = new SubmissionController(
        (error) => failure.current?.(error),
        (label, kind) => register.current?.(label, kind) ?? (() => {}),
      );
      controllers.set(key, controller);
    }
    return controller;
  });
  return controllerFor;
}

/** The state of a controller kept elsewhere (see `useKeyedSubmissions`). */
export function useSubmissionState(controller: SubmissionController) {
  return useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.snapshot(),
  );
}

interface KeptSubmission {
  controller: SubmissionController;
  users: number;
  onFailure?: (error: ApiError) => void;
  registerWork?: WorkRegistrar;
}

const kept = new Map<string, KeptSubmission>();

function keptFor(key: string): KeptSubmission {
  let entry = kept.get(key);
  if (!entry) {
    const made: KeptSubmission = {
      controller: new SubmissionController(
        (error) => made.onFailure?.(error),
        (label, kind) => made.registerWork?.(label, kind) ?? (() => {}),
      ),
      users: 0,
    };
    kept.set(key, made);
    entry = made;
  }
  return entry;
}

/** The controller kept for `key` while one is, whether or not a view uses it now; none is made. */
export function keptSubmission(key: string): SubmissionController | null {
  return kept.get(key)?.controller ?? null;
}

/**
 * One submission controller per key for the whole page, not per component: a
 * view that goes away (its tab closed, its panel left) and comes back, or a
 * second view of the same thing, finds the write still on its way or
 * uncertain, with its command identifiers. A settled controller is let go
 * once no view uses it.
 */
export function useKeptSubmission(key: string, onFailure?: (error: ApiError) => void) {
  const defaults = useContext(SubmissionDefaultsContext);
  const entry = keptFor(key);
  entry.onFailure = onFailure ?? defaults.onFailure;
  entry.registerWork = defaults.registerWork;
  useEffect(() => {
    entry.users += 1;
    if (!kept.has(key)) kept.set(key, entry);
    return () => {
      entry.users -= 1;
      if (entry.users === 0 && !entry.controller.snapshot().locked) kept.delete(key);
    };
  }, [entry, key]);
  const state = useSubmissionState(entry.controller);
  return { controller: entry.controller, state };
}
