// The page load's one bootstrap: asked by the entry before the first render,
// so the shell's answer and the event subscriptions are on their way while
// React builds the first frame; the root then takes the same answer.

import { type BootstrapReply, loadDesktopBootstrap } from "../bridge/desktopBridge";

let first: Promise<BootstrapReply | null> | null = null;

export function pageBootstrap(): Promise<BootstrapReply | null> {
  if (!first) first = loadDesktopBootstrap();
  return first;
}
