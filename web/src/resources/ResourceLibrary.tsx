// The resource library: MCP servers, skills and prompts; built-in, saved,
// found on this machine and observed; on-demand routing with the window event
// every library view listens to; editors, imports and the curated catalogue.

import { Globe, Library, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { type ApiClient, toApiError } from "../api";
import { newCommandId } from "../api/commandId";
import { retryWhileBusy, retryWhileStarting } from "../api/retries";
import { BrowserDrawer } from "../browser/BrowserDrawer";
import { Badge, Button, Callout, EmptyState, ErrorState, Input, LoadingState, Panel, ScreenHeader, Select, Switch, Tabs } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { ScreenProps } from "../workbench/routes";
import { CuratedSection } from "./CuratedSection";
import { relayRemoved, relaySaved, removalFor, saveFor, sentSaves, useUnsettledSaves } from "./unsettledSaves";
import {
  LOCAL_STATES,
  changeView,
  importAllMessage,
  kindOf,
  matchesQuery,
  onRoutingChanged,
  otherNames,
  pageOf,
  publishRouting,
  resourcesOf,
  routingOf,
  setOffset,
  autoRoutingMessage,
  disableCategoryMessage,
  resetDefaultsMessage,
  type Kind,
  type ResourceRecord,
  type Routing,
  type Source,
} from "./libraryRules";
import { McpEditor, type McpEditing } from "./McpEditor";
import { RemoveDialog } from "./RemoveDialog";
import { NO_SAVED, emptyMcpForm, formFromDefinition } from "./mcpRules";
import { PromptEditor, type PromptEditing } from "./PromptEditor";
import { RemoteSkillDialog, SkillPackageDialog, SkillTextDialog, skillText } from "./SkillImport";
import { useLibraryView } from "./viewStore";
import { ROW_ACTIONS_CLEAR } from "../notifications/toastPlacement";

type Json = Record<string, unknown>;
type Load<T> = { state: "loading" } | { state: "failed"; message: string; missing?: boolean } | { state: "ready"; value: T };

const storage = () => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

const KIND_TABS = [
  { value: "skill", label: "Skill" },
  { value: "mcp", label: "MCP 服务" },
  { value: "prompt", label: "提示词" },
];

const SOURCES: Array<{ value: Source; label: string }> = [
  { value: "builtin", label: "内置" },
  { value: "saved", label: "已保存" },
  { value: "local", label: "本机发现" },
  { value: "observed", label: "运行观察" },
];

const items = (reply: unknown, key: string): Json[] => {
  const value = reply && typeof reply === "object" ? (reply as Json)[key] : null;
  return Array.isArray(value) ? (value.filter((x) => x && typeof x === "object") as Json[]) : [];
};

const missingEndpoint = (error: unknown) => [404, 405, 501].includes(toApiError(error).status);

function useRead<T>(read: (signal: AbortSignal) => Promise<T>, active: boolean, onFailure: (e: unknown) => void) {
  const [load, setLoad] = useState<Load<T>>({ state: "loading" });
  const [seq, setSeq] = useState(0);
  useEffect(() => {
    if (!active) return;
    const controller = new AbortController();
    read(controller.signal).then(
      (value) => !controller.signal.aborted && setLoad({ state: "ready", value }),
      (error) => {
        if (controller.signal.aborted) return;
        onFailure(error);
        setLoad((previous) =>
          previous.state === "ready" ? previous : { state: "failed", message: toApiError(error).message, missing: missingEndpoint(error) },
        );
      },
    );
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [read, active, seq]);
  return { load, reload: useCallback(() => setSeq((n) => n + 1), []), setLoad };
}

function Pager({ offset, total, onOffset }: { offset: number; total: number; onOffset(n: number): void }) {
  const page = pageOf(Array.from({ length: total }), offset);
  if (!page.hasPrev && !page.hasNext) return null;
  return (
    <div className="flex items-center justify-end gap-2 py-2">
      <Button size="sm" variant="ghost" disabled={!page.hasPrev} onClick={() => onOffset(page.offset - 12)}>
        上一页
      </Button>
      <Button size="sm" variant="ghost" disabled={!page.hasNext} onClick={() => onOffset(page.offset + 12)}>
        下一页
      </Button>
    </div>
  );
}

function Card({ title, badges, description, children }: { title: string; badges?: React.ReactNode; description?: string; children?: React.ReactNode }) {
  return (
    <Panel className="flex flex-col gap-2 p-3" role="group" aria-label={title}>
      <div className="flex min-w-0 items-center gap-2">
        <h3 className="min-w-0 flex-1 truncate text-[14px] font-medium text-fg">{title}</h3>
        {badges}
      </div>
      {description && <p className="line-clamp-2 text-[12px] text-fg-muted">{description}</p>}
      {children && (
        <div className="flex flex-wrap items-center gap-2 self-start" {...ROW_ACTIONS_CLEAR}>
          {children}
        </div>
      )}
    </Panel>
  );
}

export interface ResourceLibraryViewProps {
  /** Puts a resource into the composer: a prompt's body as draft, others as a request to use them. */
  onUse?(resource: { kind: string; id: string; name: string; body?: string }): void;
  onOpenTask?(taskId: string): void;
}

export function ResourceLibraryView({ onUse }: ResourceLibraryViewProps) {
  const { serviceClient: client, onFailure, toast, project, connected } = useWorkbench();
  const [view, setView] = useLibraryView();
  const [routing, setRouting] = useState<Routing | null>(null);
  const [routingBusy, setRoutingBusy] = useState(false);
  const [mcpEditing, setMcpEditing] = useState<McpEditing | null>(null);
  const [promptEditing, setPromptEditing] = useState<PromptEditing | null>(null);
  const [skillPackage, setSkillPackage] = useState<{ target: ResourceRecord | null } | null>(null);
  const [remoteImport, setRemoteImport] = useState(false);
  const [removing, setRemoving] = useState<ResourceRecord | null>(null);
  const [reading, setReading] = useState<{ title: string; text: string | null } | null>(null);
  const [category, setCategory] = useState("");
  const [browserOpen, setBrowserOpen] = useState(false);
  // The editors' saves, one per resource, kept for the page rather than in
  // the dialogs: an uncertain save outlives its dialog and this library, and
  // the editor opened again for that resource (or for a new one, while a
  // create is unsettled) shows what was sent and retries it with the same ids
  // and body.
  const sentMcp = sentSaves.mcp as Map<string, McpEditing>;
  const sentPrompt = sentSaves.prompt as Map<string, PromptEditing>;
  const failure = useRef(onFailure);
  failure.current = onFailure;
  const quietFailure = useCallback((e: unknown) => failure.current(e), []);

  const readSaved = useCallback(() => retryWhileBusy(() => client.resources()).then(resourcesOf), [client]);
  const saved = useRead(readSaved, true, quietFailure);
  const readBuiltin = useCallback(() => client.builtinResources(), [client]);
  const builtin = useRead(readBuiltin, view.source === "builtin" && view.kind !== "prompt", quietFailure);
  const readLocal = useCallback((signal: AbortSignal) => retryWhileStarting(() => client.localResources(signal), signal), [client]);
  const local = useRead(readLocal, view.source === "local" && view.kind !== "prompt", quietFailure);
  const readObserved = useCallback(() => client.onDemandResources(), [client]);
  const observed = useRead(readObserved, view.source === "observed" && view.kind !== "prompt", () => undefined);

  const readRouting = useCallback(async () => {
    try {
      setRouting(routingOf(await retryWhileBusy(() => client.resourceRouting()), storage()));
    } catch (error) {
      onFailure(error);
    }
  }, [client, onFailure]);
  useEffect(() => {
    void readRouting();
    return onRoutingChanged((state) => {
      if (state) setRouting(state);
      else void readRouting();
    });
  }, [readRouting]);

  const resources = saved.load.state === "ready" ? saved.load.value : [];

  const afterRoutingWrite = (reply: unknown) => {
    const value = reply && typeof reply === "object" ? (reply as Json) : null;
    const full = value && (Array.isArray(value.mcp_allowed) || Array.isArray((value.routing as Json | undefined)?.mcp_allowed));
    publishRouting(full ? routingOf(value, storage()) : undefined);
  };

  const route = async (id: string, kind: "mcp" | "skill", enabled: boolean, name: string) => {
    setRoutingBusy(true);
    try {
      afterRoutingWrite(await retryWhileBusy(() => client.routeResource(id, kind, enabled)));
      const verb = kind === "mcp" ? (enabled ? "已允许按需调用" : "已停止按需调用") : enabled ? "已启用" : "已停用";
      toast({ message: `${verb}「${name}」`, tone: "success" });
    } catch (error) {
      onFailure(error);
      toast({ message: toApiError(error).message, tone: "error" });
    } finally {
      setRoutingBusy(false);
    }
  };

  const setNativeMode = async (onDemand: boolean) => {
    setRoutingBusy(true);
    try {
      afterRoutingWrite(await retryWhileBusy(() => client.routeNativeMcp(onDemand)));
    } catch (error) {
      onFailure(error);
      toast({ message: toApiError(error).message, tone: "error" });
    } finally {
      setRoutingBusy(false);
    }
  };

  const setAutoRouting = async (enabled: boolean) => {
    setRoutingBusy(true);
    try {
      const result = await retryWhileBusy(() => client.setSkillsAutoRouting(enabled));
      toast({ message: autoRoutingMessage(enabled, result.stored), tone: "success" });
      if (result.stored === "browser" && routing) publishRouting({ ...routing, skills_auto_routing: enabled });
      else afterRoutingWrite(result.reply);
    } catch (error) {
      onFailure(error);
      toast({ message: toApiError(error).message, tone: "error" });
    } finally {
      setRoutingBusy(false);
    }
  };

  const onSaved = (resource: ResourceRecord | null, name: string) => {
    if (mcpEditing) sentMcp.delete(mcpEditing.resourceId);
    if (promptEditing) sentPrompt.delete(promptEditing.resourceId);
    setMcpEditing(null);
    setPromptEditing(null);
    setSkillPackage(null);
    setRemoteImport(false);
    toast({ message: `已保存「${name}」${resource ? `· v${resource.version}` : ""}`, tone: "success" });
    saved.reload();
    publishRouting();
  };

  const removed = (resource: ResourceRecord) => {
    toast({ message: `已移除「${String(resource.definition.name ?? "")}」。`, tone: "success" });
    setRemoving(null);
    saved.reload();
    publishRouting();
  };
  useUnsettledSaves(onSaved, removed);

  /** What was sent for `id` (or, without one, for a create) while its outcome is not settled. */
  const unsettled = <T extends { resourceId: string; version: string }>(sent: Map<string, T>, id: string | null) => {
    for (const [key, editing] of sent) {
      if (saveFor(key).snapshot().locked) {
        if (id === null ? editing.version === "0" : key === id) return editing;
      } else sent.delete(key);
    }
    return null;
  };

  const openMcp = (resource: ResourceRecord | null, template?: Json) => {
    const kept = unsettled(sentMcp, resource?.resource_id ?? null);
    if (kept) {
      setMcpEditing(kept);
      return;
    }
    if (resource) {
      saveFor(resource.resource_id).clear();
      const { form, saved: kept } = formFromDefinition(resource.definition);
      setMcpEditing({ resourceId: resource.resource_id, version: resource.version, form, saved: kept });
    } else {
      const form = template ? formFromDefinition({ ...template, name: String(template.name ?? "") }).form : emptyMcpForm();
      setMcpEditing({ resourceId: newCommandId("resource"), version: "0", form, saved: NO_SAVED });
    }
  };

  const openPrompt = (resource: ResourceRecord | null) => {
    const kept = unsettled(sentPrompt, resource?.resource_id ?? null);
    if (kept) {
      setPromptEditing(kept);
      return;
    }
    if (resource) saveFor(resource.resource_id).clear();
    setPromptEditing(
      resource
        ? {
            resourceId: resource.resource_id,
            version: resource.version,
            name: String(resource.definition.name ?? ""),
            description: String(resource.definition.description ?? ""),
            body: String(resource.definition.body ?? ""),
          }
        : { resourceId: newCommandId("resource"), version: "0", name: "", description: "", body: "" },
    );
  };

  const showSkill = async (title: string, target: { builtin: boolean; id: string; version?: string }) => {
    setReading({ title, text: null });
    try {
      setReading({ title, text: await skillText(client, target) });
    } catch (error) {
      setReading(null);
      toast({ message: toApiError(error).message, tone: "error" });
    }
  };

  const enableHeld = async (resource: ResourceRecord) => {
    try {
      const reply = await client.resourceExtensions().enableImportedSkill(resource.resource_id, resource.version);
      const updated = resourcesOf([reply?.resource])[0];
      toast({ message: `已核对，启用 v${updated?.version ?? resource.version}`, tone: "success" });
      saved.reload();
      publishRouting();
    } catch (error) {
      onFailure(error);
      toast({ message: toApiError(error).message, tone: "error" });
    }
  };

  const builtinSkills = builtin.load.state === "ready" ? items(builtin.load.value, "skills") : [];
  const categories = useMemo(() => {
    const seen = new Map<string, string>();
    for (const s of builtinSkills) if (typeof s.category === "string") seen.set(s.category, String(s.category_label ?? s.category));
    return [...seen].map(([value, label]) => ({ value, label }));
  }, [builtinSkills]);

  const disableCategory = async () => {
    const chosen = builtinSkills.filter((s) => !category || s.category === category).map((s) => String(s.id));
    const label = categories.find((c) => c.value === category)?.label ?? "全部";
    try {
      const result = await client.routeResourcesBatch({ kind: "skill", action: "disable", ids: chosen });
      toast({ message: disableCategoryMessage(label, chosen.length - result.failed, result.failed), tone: result.failed ? "warning" : "success" });
      afterRoutingWrite(result.reply);
      if (result.reply) publishRouting();
    } catch (error) {
      onFailure(error);
      toast({ message: toApiError(error).message, tone: "error" });
    }
  };

  const resetDefaults = async () => {
    const all = builtinSkills.map((s) => String(s.id));
    try {
      const result = await client.routeResourcesBatch({ kind: "skill", action: "reset_defaults", ids: all });
      toast({ message: resetDefaultsMessage(all.length - result.failed, result.failed), tone: result.failed ? "warning" : "success" });
      publishRouting();
    } catch (error) {
      onFailure(error);
      toast({ message: toApiError(error).message, tone: "error" });
    }
  };

  const importAllLocal = async (candidates: Json[]) => {
    let added = 0;
    const failed: string[] = [];
    for (const item of candidates) {
      const name = String(item.name ?? item.local_id);
      try {
        const resourceId = newCommandId("resource");
        const previewOnce = () =>
          retryWhileStarting(() => client.previewLocalResource({ local_id: String(item.local_id), resource_id: resourceId, name }));
        const commandId = newCommandId("resource-command");
        let preview = await previewOnce();
        try {
          await retryWhileBusy(() => client.importLocalResource(preview.preview_id, resourceId, commandId));
        } catch (error) {
          // An expired or stale preview was refused, not carried out: preview again once, as a new command.
          const code = toApiError(error).code;
          if (code !== "preview_expired" && code !== "preview_stale") throw error;
          preview = await previewOnce();
          const again = newCommandId("resource-command");
          await retryWhileBusy(() => client.importLocalResource(preview.preview_id, resourceId, again));
        }
        await retryWhileBusy(() => client.routeResource(resourceId, "mcp", true));
        added += 1;
      } catch {
        failed.push(name);
      }
    }
    toast({ message: importAllMessage(added, failed), tone: failed.length ? "warning" : "success" });
    saved.reload();
    local.reload();
    publishRouting();
  };

  const switchFor = (resource: { id: string; kind: "mcp" | "skill"; name: string; on: boolean }) => (
    <Switch
      checked={resource.on}
      disabled={routingBusy || !connected}
      label={
        resource.kind === "mcp"
          ? `${resource.on ? "停止按需调用" : "允许按需调用"}「${resource.name}」`
          : `${resource.on ? "停用" : "启用"}「${resource.name}」`
      }
      onCheckedChange={(on) => void route(resource.id, resource.kind, on, resource.name)}
    />
  );

  const offsetKey = `${view.kind}:${view.source}`;
  const offset = view.offsets[offsetKey] ?? 0;
  const setPage = (n: number) => setView(setOffset(view, offsetKey, Math.max(0, n)));

  const listBody = () => {
    const kind = view.kind;
    const source: Source = kind === "prompt" ? "saved" : view.source;
    if (source === "saved") {
      if (saved.load.state === "loading") return <LoadingState />;
      if (saved.load.state === "failed") return <ErrorState message={saved.load.message} onRetry={saved.reload} retryLabel="重新读取" />;
      const list = saved.load.value.filter((r) => kindOf(r) === kind && matchesQuery(view.query, r.definition.name, r.definition.description));
      if (list.length === 0) return <EmptyState icon={<Library />} title="资源库里还没有这类资源" />;
      const page = pageOf(list, offset);
      return (
        <>
          <div className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3">
            {page.items.map((r) => {
              const name = String(r.definition.name ?? "");
              const held = r.skill_import?.held === true;
              return (
                <Card
                  key={r.resource_id}
                  title={name}
                  description={String(r.definition.description ?? "")}
                  badges={
                    <>
                      {kind === "mcp" && <Badge>{r.definition.transport === "http" ? "HTTP" : "stdio"}</Badge>}
                      <Badge>v{r.version}</Badge>
                    </>
                  }
                >
                  {held && (
                    <Callout tone="warning" className="w-full" actions={<Button size="sm" onClick={() => void enableHeld(r)}>{`已核对，启用 v${r.version}`}</Button>}>
                      新导入的 Skill 待核对，启用前不向 Agent 提供。
                    </Callout>
                  )}
                  {kind === "mcp" && routing && switchFor({ id: r.resource_id, kind: "mcp", name, on: routing.mcp_allowed.includes(r.resource_id) })}
                  {kind === "skill" && routing && !held && switchFor({ id: r.resource_id, kind: "skill", name, on: !routing.skills_off.includes(r.resource_id) })}
                  <Button size="sm" variant="ghost" onClick={() => (kind === "mcp" ? openMcp(r) : kind === "prompt" ? openPrompt(r) : setSkillPackage({ target: r }))}>
                    {kind === "skill" ? "更新" : "编辑"}
                  </Button>
                  {kind === "skill" && (
                    <Button size="sm" variant="ghost" onClick={() => void showSkill(name, { builtin: false, id: r.resource_id, version: r.version })}>
                      查看
                    </Button>
                  )}
                  {onUse && (
                    <Button size="sm" variant="ghost" onClick={() => onUse({ kind, id: r.resource_id, name, body: kind === "prompt" ? String(r.definition.body ?? "") : undefined })}>
                      {kind === "prompt" ? "填入草稿" : "请求使用"}
                    </Button>
                  )}
                  <Button size="sm" variant="ghost" onClick={() => setRemoving(r)}>
                    移除
                  </Button>
                </Card>
              );
            })}
          </div>
          <Pager offset={page.offset} total={list.length} onOffset={setPage} />
        </>
      );
    }
    if (source === "builtin") {
      if (builtin.load.state === "loading") return <LoadingState />;
      if (builtin.load.state === "failed") return <ErrorState message={builtin.load.message} onRetry={builtin.reload} retryLabel="重新读取" />;
      const list = kind === "skill" ? builtinSkills.filter((s) => !category || s.category === category) : items(builtin.load.value, "mcp_templates");
      const shown = list.filter((s) => matchesQuery(view.query, s.name, s.description));
      const page = pageOf(shown, offset);
      return (
        <>
          {kind === "skill" && (
            <div className="mb-3 flex flex-wrap items-center gap-2">
              <Select aria-label="分类" className="w-auto" value={category} onChange={(e) => setCategory(e.target.value)} options={[{ value: "", label: "全部分类" }, ...categories]} />
              <Button size="sm" variant="secondary" onClick={() => void disableCategory()} disabled={!connected || shown.length === 0}>
                全部停用当前分类
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void resetDefaults()} disabled={!connected}>
                恢复全部默认启用
              </Button>
            </div>
          )}
          <div className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3">
            {page.items.map((s) => {
              const id = String(s.id);
              const name = String(s.name ?? id);
              return (
                <Card key={id} title={name} description={String(s.description ?? "")} badges={<Badge>{kind === "skill" ? String(s.category_label ?? "内置") : "模板"}</Badge>}>
                  {kind === "skill" && routing && switchFor({ id, kind: "skill", name, on: !routing.skills_off.includes(id) })}
                  {kind === "skill" ? (
                    <Button size="sm" variant="ghost" onClick={() => void showSkill(name, { builtin: true, id })}>
                      查看
                    </Button>
                  ) : (
                    <Button size="sm" variant="ghost" onClick={() => openMcp(null, { ...((s.definition as Json) ?? {}), name })}>
                      用此模板添加
                    </Button>
                  )}
                </Card>
              );
            })}
          </div>
          <Pager offset={page.offset} total={shown.length} onOffset={setPage} />
        </>
      );
    }
    if (source === "local") {
      if (local.load.state === "loading") return <LoadingState label="正在读取本机 Agent 配置…" />;
      if (local.load.state === "failed") return <ErrorState message={local.load.message} onRetry={local.reload} retryLabel="重新读取" />;
      const all = items(local.load.value, "items").filter((i) => (i.kind ?? "mcp") === kind && matchesQuery(view.query, i.name));
      const sources = items(local.load.value, "sources");
      const needCheck = sources.filter((s) => s.needs_check === true).length;
      const importable = all.filter((i) => i.state === "importable");
      const page = pageOf(all, offset);
      const groups = new Map<string, Json[]>();
      for (const item of page.items) groups.set(String(item.source ?? ""), [...(groups.get(String(item.source ?? "")) ?? []), item]);
      return (
        <>
          <div className="mb-3 flex items-center gap-2">
            {needCheck > 0 && <Badge tone="warning">{`${needCheck} 个来源需检查`}</Badge>}
            {kind === "mcp" && importable.length > 0 && (
              <Button size="sm" variant="primary" onClick={() => void importAllLocal(importable)} disabled={!connected}>
                一键导入并允许按需
              </Button>
            )}
          </div>
          {[...groups].map(([sourceId, group]) => (
            <section key={sourceId} aria-label={String(sources.find((s) => s.id === sourceId)?.label ?? sourceId)} className="mb-4">
              <h3 className="mb-2 text-[12px] font-medium text-fg-muted">{String(sources.find((s) => s.id === sourceId)?.label ?? sourceId)}</h3>
              <div className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3">
                {group.map((item) => (
                  <Card key={String(item.local_id)} title={String(item.name ?? item.local_id)} description={String(item.detail ?? "")} badges={<Badge>{LOCAL_STATES[String(item.state)] ?? String(item.state ?? "")}</Badge>} />
                ))}
              </div>
            </section>
          ))}
          {all.length === 0 && <EmptyState title="本机 Agent 配置中没有找到这类资源" />}
          <Pager offset={page.offset} total={all.length} onOffset={setPage} />
        </>
      );
    }
    if (observed.load.state === "loading") return <LoadingState />;
    if (observed.load.state === "failed") {
      return observed.load.missing ? <EmptyState title="当前本地服务版本尚未提供运行观察记录。" /> : <ErrorState message={observed.load.message} onRetry={observed.reload} retryLabel="重新读取" />;
    }
    const records = items(observed.load.value, "items").filter((i) => (i.kind ?? kind) === kind && matchesQuery(view.query, i.name, i.summary));
    if (records.length === 0) return <EmptyState title="暂无运行观察记录" />;
    const page = pageOf(records, offset);
    return (
      <>
        <div className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3">
          {page.items.map((r, i) => (
            <Card key={String(r.id ?? i)} title={String(r.name ?? r.resource_id ?? "")} description={String(r.summary ?? "")} badges={<Badge>{String(r.calls ?? 0)} 次调用</Badge>} />
          ))}
        </div>
        <Pager offset={page.offset} total={records.length} onOffset={setPage} />
      </>
    );
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader
        title="资源库"
        description="MCP 服务、Skill 与提示词保存在本机 Tessoric 私有资源库，按需提供给 Agent。"
        actions={
          <>
            {project && (
              <Button variant="ghost" icon={<Globe />} onClick={() => setBrowserOpen(true)}>
                打开内置浏览器
              </Button>
            )}
            {view.kind === "mcp" && (
              <Button variant="primary" icon={<Plus />} onClick={() => openMcp(null)} disabled={!connected}>
                添加 MCP 服务
              </Button>
            )}
            {view.kind === "prompt" && (
              <Button variant="primary" icon={<Plus />} onClick={() => openPrompt(null)} disabled={!connected}>
                新建提示词
              </Button>
            )}
            {view.kind === "skill" && (
              <>
                <Button variant="secondary" onClick={() => setRemoteImport(true)} disabled={!connected}>
                  导入公开仓库 Skill
                </Button>
                <Button variant="primary" icon={<Plus />} onClick={() => setSkillPackage({ target: null })} disabled={!connected}>
                  导入 Skill 文本包
                </Button>
              </>
            )}
          </>
        }
      />
      <div className="flex min-h-0 flex-1 flex-col overflow-auto px-6 py-4">
        <section aria-label="按需路由" className="mb-4 flex flex-wrap items-center gap-4 text-[13px]">
          <label className="inline-flex items-center gap-2">
            <span className="whitespace-nowrap text-fg-muted">本机 MCP</span>
            <Select
              aria-label="MCP 加载方式"
              className="w-auto"
              value={routing?.native_mcp_on_demand === null || !routing ? "" : routing.native_mcp_on_demand ? "on" : "off"}
              disabled={!routing || routingBusy || !connected}
              onChange={(e) => void setNativeMode(e.target.value === "on")}
              options={[
                ...(routing?.native_mcp_on_demand == null ? [{ value: "", label: "正在读取…" }] : []),
                { value: "on", label: "按需经 Tess 路由（推荐）" },
                { value: "off", label: "全量加载本机 MCP" },
              ]}
            />
          </label>
          <label className="inline-flex items-center gap-2">
            <span className="whitespace-nowrap text-fg-muted">Skill 选用</span>
            <Select
              aria-label="Skill 选用方式"
              className="w-auto"
              value={routing ? (routing.skills_auto_routing ? "auto" : "manual") : "auto"}
              disabled={!routing || routingBusy || !connected}
              onChange={(e) => void setAutoRouting(e.target.value === "auto")}
              options={[
                { value: "auto", label: "按任务自动选用" },
                { value: "manual", label: "仅手动指定" },
              ]}
            />
          </label>
          {routing && <span className="text-fg-subtle">{`已允许按需调用 ${routing.mcp_allowed.length} 个 MCP 服务`}</span>}
        </section>
        <Tabs label="资源类型" value={view.kind} onValueChange={(kind) => setView(changeView(view, { kind: kind as Kind }))} items={KIND_TABS} />
        <div className="my-3 flex flex-wrap items-center gap-2">
          {view.kind !== "prompt" && (
            <div role="radiogroup" aria-label="来源" className="flex gap-1">
              {SOURCES.map((s) => (
                <Button
                  key={s.value}
                  size="sm"
                  role="radio"
                  aria-checked={view.source === s.value}
                  variant={view.source === s.value ? "secondary" : "ghost"}
                  onClick={() => setView(changeView(view, { source: s.value }))}
                >
                  {s.label}
                </Button>
              ))}
            </div>
          )}
          <Input aria-label="搜索资源" placeholder="搜索名称或说明" className="ml-auto w-56" value={view.query} onChange={(e) => setView(changeView(view, { query: e.target.value }))} />
        </div>
        {listBody()}
        {view.kind === "skill" && <CuratedSection client={client} projectId={project?.projectId ?? null} />}
      </div>
      {mcpEditing && (
        <McpEditor
          key={mcpEditing.resourceId}
          editing={mcpEditing}
          client={client}
          controller={saveFor(mcpEditing.resourceId)}
          otherNames={otherNames(resources, "mcp", mcpEditing.resourceId)}
          onClose={() => setMcpEditing(null)}
          onSending={(sent) => sentMcp.set(sent.resourceId, sent)}
          onSaved={relaySaved}
        />
      )}
      {promptEditing && (
        <PromptEditor
          key={promptEditing.resourceId}
          editing={promptEditing}
          client={client}
          controller={saveFor(promptEditing.resourceId)}
          otherNames={otherNames(resources, "prompt", promptEditing.resourceId)}
          onClose={() => setPromptEditing(null)}
          onSending={(sent) => sentPrompt.set(sent.resourceId, sent)}
          onSaved={relaySaved}
        />
      )}
      {skillPackage && <SkillPackageDialog client={client} target={skillPackage.target} onClose={() => setSkillPackage(null)} onSaved={onSaved} />}
      {remoteImport && <RemoteSkillDialog client={client} onClose={() => setRemoteImport(false)} onSaved={onSaved} />}
      {reading && <SkillTextDialog title={reading.title} text={reading.text} onClose={() => setReading(null)} />}
      {removing && (
        <RemoveDialog client={client} resource={removing} controller={removalFor(removing.resource_id)} onClose={() => setRemoving(null)} onRemoved={relayRemoved} />
      )}
      {browserOpen && project && (
        <BrowserDrawer client={client as ApiClient} projectId={project.projectId} conversationId={project.conversationId} onClose={() => setBrowserOpen(false)} />
      )}
    </div>
  );
}

export default function ResourceLibrary(_props: ScreenProps) {
  return <ResourceLibraryView />;
}
