// The sidebar's "打开文件夹" hands the choice to the project entry: its folder dialog starts the
// picker (the desktop one, else the service's), registers the folder through its submission
// controller and opens the new project, whichever screen the request came from.

const EVENT = "tessoric:open-folder";
let pending = false;

export function requestOpenFolder(): void {
  pending = true;
  window.dispatchEvent(new Event(EVENT));
}

/** Whether a request waits; taking it clears it. */
export function takeOpenFolderRequest(): boolean {
  const waiting = pending;
  pending = false;
  return waiting;
}

export function onOpenFolderRequest(listener: () => void): () => void {
  window.addEventListener(EVENT, listener);
  return () => window.removeEventListener(EVENT, listener);
}
