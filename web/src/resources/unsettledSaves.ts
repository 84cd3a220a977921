// The editors' saves, one per resource, kept for the page rather than by the
// library: a save whose outcome is unknown outlives its dialog and the library
// itself, so leaving the library and coming back still finds what was sent,
// with its command id and body, instead of a fresh create.

import { useContext, useEffect } from "react";
import type { ApiError } from "../api/errors";
import { SubmissionController, type WorkRegistrar } from "../api/submission";
import { SubmissionDefaultsContext } from "../api/useSubmission";
import type { ResourceRecord } from "./libraryRules";

type Saved = (resource: ResourceRecord | null, name: string) => void;

const controllers = new Map<string, SubmissionController>();
let failure: ((error: ApiError) => void) | undefined;
let register: WorkRegistrar | undefined;
let saved: Saved | null = null;
let removed: ((resource: ResourceRecord) => void) | null = null;

/** The save of resource `id`, kept while it is busy or uncertain. */
export function saveFor(id: string): SubmissionController {
  let controller = controllers.get(id);
  if (!controller) {
    controller = new SubmissionController(
      (error) => failure?.(error),
      (label, kind) => register?.(label, kind) ?? (() => {}),
    );
    controllers.set(id, controller);
  }
  return controller;
}

/** What each editor sent, by resource id, while its save is unsettled. */
export const sentSaves = { mcp: new Map<string, unknown>(), prompt: new Map<string, unknown>() };

/** A save answered goes to the library shown now (a retry may be answered in a library opened again). */
export const relaySaved: Saved = (resource, name) => saved?.(resource, name);

/** The removal of resource `id`, kept like a save. */
export const removalFor = (id: string) => saveFor(`remove\n${id}`);

/** A removal answered goes to the library shown now, as a save does. */
export const relayRemoved = (resource: ResourceRecord) => removed?.(resource);

/**
 * The library shown now: failures and pending work go through its workbench,
 * answered saves to `onSaved`. Leaving it forgets the saves that are settled.
 */
export function useUnsettledSaves(onSaved: Saved, onRemoved: (resource: ResourceRecord) => void): void {
  const defaults = useContext(SubmissionDefaultsContext);
  failure = defaults.onFailure;
  register = defaults.registerWork;
  saved = onSaved;
  removed = onRemoved;
  useEffect(
    () => () => {
      saved = null;
      removed = null;
      for (const [id, controller] of controllers) {
        if (controller.snapshot().locked) continue;
        controller.dispose();
        controllers.delete(id);
      }
    },
    [],
  );
}

/** The command id each save was sent with, by resource id, so its outcome can be looked up. */
export const sentCommands = new Map<string, string>();
