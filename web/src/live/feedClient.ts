// What the feed code needs of the service client (the page's ApiClient,
// narrowed to a project or conversation, has this shape).

import type { FeedQuery } from "../api/endpoints/coordinator";
import type { FeedPage } from "./feedTypes";

export type { FeedQuery };

export interface FeedClient {
  readonly token?: string;
  readonly apiOrigin?: string;
  readonly conversationId?: string;
  feed(projectId: string, query: FeedQuery): Promise<unknown>;
  feedStream?(projectId: string, options: { lastEventId?: string; signal?: AbortSignal }): Promise<ReadableStream<Uint8Array>>;
  activity?(projectId: string, activityId: string): Promise<unknown>;
  activityDetail?(projectId: string, activityId: string, detailId: string): Promise<unknown>;
}

export function asFeedPage(value: unknown): FeedPage {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as FeedPage) : {};
}
