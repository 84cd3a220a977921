// Object URLs made for previews, counted so that none outlives its view.

const live = new Set<string>();

export function createObjectUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  live.add(url);
  return url;
}

export function revokeObjectUrl(url: string | null | undefined): void {
  if (!url) return;
  URL.revokeObjectURL(url);
  live.delete(url);
}

export const liveObjectUrls = () => live.size;
