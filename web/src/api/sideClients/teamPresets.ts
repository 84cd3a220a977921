// The team-preset client: saved team line-ups applied to a project or one conversation.

import { commandIdFor } from "../commandId";
import { enc } from "../scoping";
import { type SideClientOptions, sideBase, sideRequest } from "./shared";

type Json = Record<string, unknown>;

export interface PresetInput {
  name?: string | null;
  description?: string | null;
  coordinator_runtime?: string | null;
  coordinator_model?: string | null;
  control_mode?: "automatic" | "fine" | null;
  parallel_limit?: number | null;
  mode?: "selected" | "all_installed";
  members?: Json;
}

export function presetBody(input: PresetInput): Json {
  return {
    name: input.name ?? null,
    description: input.description ?? null,
    coordinator_runtime: input.coordinator_runtime ?? null,
    coordinator_model: input.coordinator_model ?? null,
    control_mode: input.control_mode ?? null,
    parallel_limit: input.parallel_limit ?? null,
    mode: input.mode ?? "selected",
    members: input.members ?? {},
  };
}

const isoFromMs = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) ? new Date(value).toISOString() : undefined;
const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

/** A preset read from the service with its missing texts and times filled in. */
export function normalizePreset(raw: Json, now: () => Date = () => new Date()) {
  const createdAt = textOr(raw.created_at, "") || isoFromMs(raw.created_at_ms) || now().toISOString();
  const updatedAt = textOr(raw.updated_at, "") || isoFromMs(raw.updated_at_ms) || createdAt;
  return {
    ...raw,
    id: textOr(raw.id, ""),
    name: textOr(raw.name, ""),
    description: textOr(raw.description, ""),
    coordinator_runtime: typeof raw.coordinator_runtime === "string" ? raw.coordinator_runtime : null,
    coordinator_model: typeof raw.coordinator_model === "string" ? raw.coordinator_model : null,
    created_at: createdAt,
    updated_at: updatedAt,
  };
}

function scopePrefix(projectId: string, conversationId?: string): string {
  const project = `/projects/${enc(projectId)}`;
  return conversationId === undefined ? project : `${project}/conversations/${enc(conversationId)}`;
}

export class TeamPresetClient {
  constructor(private readonly options: SideClientOptions) {}

  private call<T = Json>(path: string, method: string, body?: unknown) {
    return sideRequest<T>(this.options, sideBase(this.options, path), method, body);
  }

  async list() {
    const reply = await this.call<Json>("/agent-config/team-presets", "GET");
    const items = Array.isArray(reply.items) ? (reply.items as Json[]).map((item) => normalizePreset(item)) : [];
    return { default_preset_id: typeof reply.default_preset_id === "string" ? reply.default_preset_id : null, items };
  }
  /** A retry of a create whose outcome is unknown passes the same command id with the same input. */
  create(input: PresetInput, commandId: string) {
    return this.call("/agent-config/team-presets", "POST", { command_id: commandId, ...presetBody(input) });
  }
  update(presetId: string, input: PresetInput) {
    return this.call(`/agent-config/team-presets/${enc(presetId)}`, "PUT", presetBody(input));
  }
  async remove(presetId: string) {
    const reply = await this.call<Json>(`/agent-config/team-presets/${enc(presetId)}`, "DELETE");
    return { id: reply.id, deleted: reply.deleted === true || reply.removed === true, default_preset_id: reply.default_preset_id ?? null };
  }
  setDefault(presetId: string | null) {
    return this.call("/agent-config/team-presets/default", "PUT", { preset_id: presetId });
  }
  async applyToConversation(projectId: string, presetId: string, conversationId?: string, commandId?: string) {
    const sent = commandId || commandIdFor("apply-preset");
    const reply = await this.call<Json>(`${scopePrefix(projectId, conversationId)}/team/apply-preset`, "POST", {
      command_id: sent,
      preset_id: presetId,
    });
    return {
      command_id: typeof reply.command_id === "string" && reply.command_id ? reply.command_id : sent,
      applied_preset_id: reply.applied_preset_id ?? reply.preset_id ?? null,
      applied_preset_name: reply.applied_preset_name ?? null,
      recommended_coordinator_instance_id: reply.recommended_coordinator_instance_id ?? null,
      control_mode: reply.control_mode ?? null,
      applied: reply.applied !== false,
      members: Array.isArray(reply.members) ? reply.members : [],
      notices: Array.isArray(reply.notices) ? reply.notices.filter((n): n is string => typeof n === "string") : [],
    };
  }
  saveConversationAsPreset(projectId: string, name: string, description: string, conversationId?: string) {
    return this.call(`${scopePrefix(projectId, conversationId)}/team/save-as-preset`, "POST", {
      name,
      description: description === "" ? null : description,
    });
  }
}
