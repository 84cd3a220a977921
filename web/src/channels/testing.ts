// Shared set-up for the channel screens' tests: one saved channel and a
// stand-in agent-configuration service that answers the reads the channel
// settings make when they open.

import { jsonReply, type Recorded } from "../api/testTransport";
import type { Channel } from "./channelRules";

/** The channel the tests start from; `changes` adjusts it per test. */
export function savedChannel(changes: Partial<Channel> = {}): Channel {
  return {
    id: "channel-1",
    version: "2",
    name: "主渠道",
    provider_label: "提供方",
    preset_id: null,
    protocol: "openai-chat",
    base_url: "https://api.example.com/v1",
    auth: "bearer",
    key_mask: "sk-…abcd",
    header_masks: {},
    http_proxy: null,
    models: [{ id: "m1" }],
    default_model: "m1",
    ...changes,
  };
}

/** A request's path below the agent-configuration prefix. */
export const configPath = (request: Recorded) => new URL(request.url).pathname.replace("/api/v1/agent-config", "");

export interface ConfigReads {
  /** The runtimes the catalogue lists, each writing its own configuration. */
  runtimes: string[];
  /** The saved channels. */
  channels: Channel[];
  /** What every runtime has applied. */
  applied: Record<string, unknown>;
  /** Answers a request first; undefined leaves it to the reads. */
  answer?: (request: Recorded) => Response | undefined;
}

/** Answers the channel settings' opening reads; anything else is a 404. */
export function configReads({ runtimes, channels, applied, answer }: ConfigReads) {
  return (request: Recorded): Response => {
    const own = answer?.(request);
    if (own) return own;
    const path = configPath(request);
    if (path === "/catalog") return jsonReply(200, { agents: runtimes.map((id) => ({ id, config_writer: id })) });
    if (path === "/presets") return jsonReply(200, { items: [] });
    if (path === "/channels") return jsonReply(200, { items: channels });
    if (path === "/detections") return jsonReply(200, { items: [] });
    if (path.endsWith("/applied")) return jsonReply(200, applied);
    return jsonReply(404, { error: { code: "not_found", message: "无" } });
  };
}
