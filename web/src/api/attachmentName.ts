// Names of uploaded attachments that the user did not name: pasted images and unnamed files.

const PASTED_IMAGE = /^image\.(png|jpe?g|gif|webp)$/i;

function hhmmss(now: Date): string {
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, "0")).join("");
}

/**
 * A pasted image becomes "粘贴-HHMMSS" (plus "-N" when several were pasted at once) with its
 * extension; an unnamed file "附件-HHMMSS"; any other name stays.
 */
export function attachmentName(name: string, index: number, count: number, now: Date = new Date()): string {
  const match = PASTED_IMAGE.exec(name);
  if (match) return `粘贴-${hhmmss(now)}${count > 1 ? `-${index + 1}` : ""}.${match[1]}`;
  if (name.trim() === "") return `附件-${hhmmss(now)}`;
  return name;
}
