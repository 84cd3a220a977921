// The live picture: fitting a frame into the stage and mapping pointer positions
// back to page coordinates.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface FrameSize {
  width: number;
  height: number;
  device_width?: number;
  device_height?: number;
}

/** Where a frame of `frame` pixels is drawn in a stage, aspect kept, centred, letter-boxed. */
export function fitFrame(stageWidth: number, stageHeight: number, frameWidth: number, frameHeight: number): Box {
  if (!(stageWidth > 0 && stageHeight > 0 && frameWidth > 0 && frameHeight > 0)) {
    return { left: 0, top: 0, width: 0, height: 0 };
  }
  const scale = Math.min(stageWidth / frameWidth, stageHeight / frameHeight);
  const width = frameWidth * scale;
  const height = frameHeight * scale;
  return { left: (stageWidth - width) / 2, top: (stageHeight - height) / 2, width, height };
}

/** The page's CSS size: the device size when the frame reports one, else the frame's own. */
export function pageSize(frame: FrameSize): { width: number; height: number } {
  const width = frame.device_width && frame.device_width > 0 ? frame.device_width : frame.width;
  const height = frame.device_height && frame.device_height > 0 ? frame.device_height : frame.height;
  return { width, height };
}

/**
 * Maps a position inside the stage (relative to its top-left corner) to page
 * coordinates; null in the letter-box bands around the picture.
 */
export function mapPointer(x: number, y: number, drawn: Box, frame: FrameSize): { x: number; y: number } | null {
  if (drawn.width <= 0 || drawn.height <= 0) return null;
  const u = (x - drawn.left) / drawn.width;
  const v = (y - drawn.top) / drawn.height;
  if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return null;
  const page = pageSize(frame);
  return { x: Math.round(u * page.width), y: Math.round(v * page.height) };
}

/**
 * Like `mapPointer`, but a position outside the picture goes to its nearest
 * edge: where a held button is released when the pointer left the picture.
 */
export function clampPointer(x: number, y: number, drawn: Box, frame: FrameSize): { x: number; y: number } | null {
  if (drawn.width <= 0 || drawn.height <= 0) return null;
  const inside = (value: number, from: number, size: number) => Math.min(from + size, Math.max(from, value));
  return mapPointer(inside(x, drawn.left, drawn.width), inside(y, drawn.top, drawn.height), drawn, frame);
}

/** Where a page rectangle lies on the stage, for the overlay. */
export function pageRectOnStage(
  rect: { x: number; y: number; width: number; height: number },
  drawn: Box,
  frame: FrameSize,
): Box {
  const page = pageSize(frame);
  const sx = page.width > 0 ? drawn.width / page.width : 0;
  const sy = page.height > 0 ? drawn.height / page.height : 0;
  return { left: drawn.left + rect.x * sx, top: drawn.top + rect.y * sy, width: rect.width * sx, height: rect.height * sy };
}

/**
 * The part of a frame image cut for a picked element's thumbnail: its page
 * rectangle scaled to the frame, 10 px wider on every side, at least 24 × 20,
 * clipped to the frame; and the size it is reduced to (fits 240 × 140).
 */
export function thumbnailCut(
  rect: { x: number; y: number; width: number; height: number },
  frame: FrameSize,
): { sx: number; sy: number; sw: number; sh: number; width: number; height: number } | null {
  const page = pageSize(frame);
  if (!(frame.width > 0 && frame.height > 0 && page.width > 0 && page.height > 0)) return null;
  const kx = frame.width / page.width;
  const ky = frame.height / page.height;
  let left = rect.x * kx - 10;
  let top = rect.y * ky - 10;
  let width = Math.max(24, rect.width * kx + 20);
  let height = Math.max(20, rect.height * ky + 20);
  left = Math.max(0, left);
  top = Math.max(0, top);
  width = Math.min(width, frame.width - left);
  height = Math.min(height, frame.height - top);
  if (width <= 0 || height <= 0) return null;
  const scale = Math.min(1, 240 / width, 140 / height);
  return {
    sx: left,
    sy: top,
    sw: width,
    sh: height,
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}
