// The editor's answers to a version conflict: keep the form on top of the
// latest saved channel, with its header rows and untouched proxy brought up
// to date, or take the latest channel over entirely.
import { formFromChannel, savedHeaderRows, type Channel, type ChannelForm, type HeaderRow } from "./channelRules";

/** Header rows of the form, rebased onto the latest saved masks. */
export function mergeHeaderRows(rows: readonly HeaderRow[], masks: Record<string, string> | undefined): HeaderRow[] {
  const saved = masks ?? {};
  const out: HeaderRow[] = [];
  const named = new Set<string>();
  for (const row of rows) {
    const name = row.name.trim().toLowerCase();
    const mask = saved[name];
    if (row.kind === "saved") {
      if (mask !== undefined) {
        out.push({ ...row, mask });
        named.add(name);
      } else if (row.action === "replace") {
        // Removed elsewhere: the typed value becomes a new header.
        out.push({ kind: "new", name: row.name, value: row.value });
        named.add(name);
      }
      continue;
    }
    if (mask !== undefined) {
      out.push({ kind: "saved", name, mask, action: "replace", value: row.value });
    } else {
      out.push(row);
    }
    if (name !== "") named.add(name);
  }
  for (const row of savedHeaderRows(saved)) {
    if (!named.has(row.name)) out.push(row);
  }
  return out;
}

/** "保留当前编辑": the form stays, based on the latest version. */
export function keepEditing(form: ChannelForm, latest: Channel): ChannelForm {
  return {
    ...form,
    baseVersion: latest.version,
    isNew: false,
    hasSavedKey: !!latest.key_mask,
    headers: mergeHeaderRows(form.headers, latest.header_masks),
    proxy: form.proxyTouched ? form.proxy : (latest.http_proxy ?? ""),
    savedProxy: latest.http_proxy ?? null,
  };
}

/** "改用最新内容": the form becomes the latest channel. */
export function takeLatest(latest: Channel, runtime?: string | null): ChannelForm {
  return formFromChannel(latest, runtime);
}

/** The form after a save: no typed key, header rows and proxy from the saved channel. */
export function afterSave(form: ChannelForm, saved: Channel): ChannelForm {
  return {
    ...form,
    channelId: saved.id,
    baseVersion: saved.version,
    isNew: false,
    key: "",
    hasSavedKey: !!saved.key_mask,
    headers: savedHeaderRows(saved.header_masks),
    proxy: saved.http_proxy ?? "",
    proxyTouched: false,
    savedProxy: saved.http_proxy ?? null,
    models: saved.models ?? form.models,
    defaultModel: saved.default_model ?? form.defaultModel,
    typedModel: "",
  };
}

/** A channel draft read from an agent's own configuration. */
export interface NativeChannelDraft {
  name?: string;
  protocol?: ChannelForm["protocol"];
  models?: ChannelForm["models"];
  base_url?: string;
  default_model?: string | null;
  suggested_auth?: ChannelForm["auth"];
  source_id?: string;
  target_path?: string;
}

/**
 * The form filled from a local draft: no preset, the draft's name, provider,
 * protocol, endpoint, suggested authentication, models and default model; no
 * key, proxy, loopback confirmation or headers.
 */
export function fillFromNativeDraft(form: ChannelForm, draft: NativeChannelDraft): ChannelForm {
  const name = draft.name ?? "";
  const models = (draft.models ?? []).map((m) => (typeof m === "string" ? { id: m, origin: "native_config", label: null } : m)) as ChannelForm["models"];
  return {
    ...form,
    presetId: null,
    name,
    providerLabel: name,
    protocol: draft.protocol ?? form.protocol,
    baseUrl: draft.base_url ?? "",
    auth: draft.suggested_auth ?? form.auth,
    models,
    defaultModel: draft.default_model ?? models[0]?.id ?? null,
    typedModel: "",
    key: "",
    proxy: "",
    proxyTouched: true,
    loopbackConfirmed: false,
    headers: [],
  };
}
