// The provider-source client of the settings page: the local Magpie gateway and provider accounts.

import { commandIdFor } from "../commandId";
import { ApiError } from "../errors";
import { enc } from "../scoping";
import { type SideClientOptions, sideBase, sideRequest } from "./shared";

type Json = Record<string, unknown>;

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

/** Reads a detection reply tolerantly, filling the gateway's derived addresses and provider. */
export function readMagpieDetection(reply: Json) {
  const gateway = text(reply.gateway_url) ?? "";
  const models = Array.isArray(reply.models) ? reply.models : [];
  const running = reply.running === true;
  let providers = Array.isArray(reply.providers) ? reply.providers : [];
  if (running && providers.length === 0) {
    providers = [{ name: "本机 Magpie 网关", protocol: "anthropic-messages", base_url: gateway, model_count: models.length }];
  }
  return {
    detected: reply.detected === true,
    running,
    config_path: text(reply.config_dir) ?? text(reply.config_path) ?? null,
    gateway_url: gateway,
    anthropic_base_url: text(reply.anthropic_base_url) ?? gateway,
    openai_base_url: text(reply.openai_base_url) ?? `${gateway.replace(/\/+$/, "")}/v1`,
    models,
    providers,
    existing_channel_ids: texts(reply.existing_channel_ids),
    existing_protocols: texts(reply.existing_protocols),
    caller_key_configured: reply.caller_key_configured === true,
    gateway_auth_hint: text(reply.gateway_auth_hint) ?? null,
    executable_path: text(reply.executable_path) ?? null,
    version: text(reply.version) ?? null,
    detail: text(reply.detail) ?? null,
    notices: texts(reply.notices),
  };
}

/** The import reply in its current form, or built from the older `imported` form. */
export function readMagpieImport(reply: Json): { channel: Json; created: boolean } {
  if (reply.channel && typeof reply.channel === "object") return { channel: reply.channel as Json, created: reply.created === true };
  return {
    channel: { id: text(reply.channel_id) ?? "", name: text(reply.channel_name) ?? "本机 Magpie" },
    created: reply.imported === true,
  };
}

export class ProviderSourceClient {
  constructor(private readonly options: SideClientOptions) {}

  private get<T>(path: string, signal?: AbortSignal) {
    return sideRequest<T>(this.options, sideBase(this.options, `/agent-config${path}`), "GET", undefined, { signal, tooLarge: true });
  }

  async detectMagpie(signal?: AbortSignal) {
    return readMagpieDetection(await this.get<Json>("/magpie/detect", signal));
  }

  async importMagpie(
    input: { protocol: string; name?: string; api_key?: string; base_url?: string; command_id?: string },
    signal?: AbortSignal,
  ) {
    const commandId = input.command_id || commandIdFor();
    const body: Json = { command_id: commandId, protocol: input.protocol };
    for (const key of ["name", "api_key", "base_url"] as const) {
      const value = input[key]?.trim();
      if (value) body[key] = value;
    }
    const reply = await sideRequest<Json>(this.options, sideBase(this.options, "/agent-config/magpie/import"), "POST", body, {
      signal,
      tooLarge: true,
    });
    return readMagpieImport(reply);
  }

  nativeDrafts(signal?: AbortSignal) {
    return this.get<Json>("/native-drafts", signal);
  }

  /** A service without provider accounts (404, 501) has none. */
  async providerAccounts(signal?: AbortSignal): Promise<{ items: unknown[] }> {
    try {
      const reply = await this.get<Json>("/provider-accounts", signal);
      return { ...reply, items: Array.isArray(reply.items) ? reply.items : [] };
    } catch (error) {
      if (error instanceof ApiError && (error.status === 404 || error.status === 501)) return { items: [] };
      throw error;
    }
  }

  agentModelSource(agent: string, signal?: AbortSignal) {
    return this.get<Json>(`/agents/${enc(agent)}/model-source`, signal);
  }
}
