// A short-lived mark on an entry the reader was taken to.

export function markEntry(element: Element, ms: number) {
  element.setAttribute("data-transcript-mark", "");
  setTimeout(() => element.removeAttribute("data-transcript-mark"), ms);
}
