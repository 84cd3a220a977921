// Following new output and keeping the reader's place: the viewport's state
// as a reducer over gestures, scrolls and content changes.

export const NEAR_BOTTOM_PX = 24;
export const BACKWARD_GRACE_MS = 500;
export const LATEST_BUTTON_DELAY_MS = 150;

export type Intent = "inspect" | "backward" | "forward" | "scrollbar" | "none";

export interface AnchorPosition {
  key: string;
  offset: number;
  fromBottom: number;
  top: number;
}

export interface FollowState {
  following: boolean;
  seenChangeKey: string | null;
  anchor: AnchorPosition | null;
  nearBottom: boolean;
  intent: Intent;
  lastBackwardAt: number;
}

export const initialFollow = (changeKey: string | null = null): FollowState => ({
  following: true,
  seenChangeKey: changeKey,
  anchor: null,
  nearBottom: true,
  intent: "none",
  lastBackwardAt: -Infinity,
});

export interface ScrollMetrics {
  top: number;
  height: number;
  clientHeight: number;
}

export const distanceFromBottom = (m: ScrollMetrics) => Math.max(0, m.height - m.clientHeight - m.top);
export const isNearBottom = (m: ScrollMetrics) => distanceFromBottom(m) <= NEAR_BOTTOM_PX;

export type FollowEvent =
  | { type: "gesture"; intent: Exclude<Intent, "none">; anchor: AnchorPosition | null; now: number }
  | { type: "userScroll"; metrics: ScrollMetrics; previousTop: number; anchor: AnchorPosition | null; now: number }
  | { type: "content"; changeKey: string; anchor: AnchorPosition | null }
  | { type: "jumpToLatest"; changeKey: string }
  | { type: "restore"; following: boolean; anchor: AnchorPosition | null; changeKey: string | null };

export function followReducer(state: FollowState, event: FollowEvent): FollowState {
  switch (event.type) {
    case "gesture": {
      const next: FollowState = { ...state, intent: event.intent, following: false, anchor: event.anchor ?? state.anchor };
      if (event.intent === "backward") next.lastBackwardAt = event.now;
      return next;
    }
    case "userScroll": {
      const { metrics } = event;
      const nearBottom = isNearBottom(metrics);
      const towardsEnd = state.intent === "forward" || state.intent === "scrollbar";
      const atBottom = distanceFromBottom(metrics) <= 1;
      const movedDown = metrics.top > event.previousTop;
      const resumes =
        !state.following &&
        towardsEnd &&
        (atBottom || (movedDown && event.now - state.lastBackwardAt > BACKWARD_GRACE_MS && nearBottom));
      if (resumes) return { ...state, following: true, anchor: null, nearBottom };
      if (state.following) return { ...state, nearBottom };
      return { ...state, nearBottom, anchor: event.anchor ?? state.anchor };
    }
    case "content":
      if (state.following) return { ...state, seenChangeKey: event.changeKey };
      return { ...state, anchor: event.anchor ?? state.anchor };
    case "jumpToLatest":
      return { ...state, following: true, anchor: null, nearBottom: true, intent: "none", seenChangeKey: event.changeKey };
    case "restore":
      return {
        ...state,
        following: event.following,
        anchor: event.following ? null : event.anchor,
        seenChangeKey: event.changeKey,
        intent: "none",
      };
  }
}

/** The intent a key press expresses, or null. */
export function keyIntent(key: string, shift: boolean): "backward" | "forward" | null {
  if (key === "PageUp" || key === "Home" || key === "ArrowUp" || (key === " " && shift)) return "backward";
  if (key === "PageDown" || key === "End" || key === "ArrowDown" || key === " ") return "forward";
  return null;
}

/** The spoken status of the latest-message button. */
export function latestStatus(running: boolean, changedSinceSeen: boolean): string {
  if (running) return "正在运行";
  if (changedSinceSeen) return "有新动态";
  return "";
}

/** Within this distance of the top, scrolling up loads the earlier page. */
export function earlierThreshold(clientHeight: number): number {
  return Math.max(160, Math.min(400, 0.6 * clientHeight));
}

// Per-conversation memory of the place.

export interface RememberedPlace {
  position: { key: string; offset: number } | null;
  following: boolean;
  changeKey: string | null;
}

/** A least-recently-used map of places, as long as the page lives. */
export class PlaceMemory {
  private places = new Map<string, RememberedPlace>();
  constructor(private limit = 80) {}

  get(key: string): RememberedPlace | undefined {
    const place = this.places.get(key);
    if (place) {
      this.places.delete(key);
      this.places.set(key, place);
    }
    return place;
  }

  set(key: string, place: RememberedPlace): void {
    this.places.delete(key);
    this.places.set(key, place);
    while (this.places.size > this.limit) this.places.delete(this.places.keys().next().value!);
  }

  get size(): number {
    return this.places.size;
  }

  has(key: string): boolean {
    return this.places.has(key);
  }
}

export const placeMemory = new PlaceMemory();
