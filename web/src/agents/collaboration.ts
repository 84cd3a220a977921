// The default collaboration team: who is a member, the switches, the member
// list and which save reply still counts. The member limits and the switch
// rule are the team presets' own.

import { cutRole, membersInput, readMembers, setMemberEnabled, type MemberMode, type MemberState } from "../teams/teamRules";
import { integrationOf, isFound, list, record, text, type CatalogueAgent, type Integration, type RuntimeRecord, type ScanItem } from "./agentList";

export { ROLE_LIMIT } from "../teams/teamRules";

export interface TeamPreferences {
  mode: MemberMode;
  members: Record<string, MemberState>;
}

export const SAVED_MS = 2400;
export const ROLE_SAVE_DELAY_MS = 600;
export const SLOW_DETECTION_MS = 4000;
export const SAVE_FAILED = "保存协作团队配置失败，已还原更改。";
export const SCOPE_NOTE = "仅在新对话未选用命名团队预设时作为默认成员、模型与分工生效，也可在单个对话内调整。";
export const DETECTING = "正在检测本机 Agent…";
export const STILL_DETECTING = "仍在检测本机 Agent，首次检测可能需要几十秒…";

const BLANK: MemberState = { enabled: true, defaultModel: "", roleDescription: "" };

/** Preferences from the service: "selected" unless it says "all_installed". */
export function readPreferences(reply: unknown): TeamPreferences {
  const raw = record(reply);
  const source = raw.preferences && typeof raw.preferences === "object" ? record(raw.preferences) : raw;
  return { mode: source.mode === "all_installed" ? "all_installed" : "selected", members: readMembers(source.members) };
}

export function preferencesInput(prefs: TeamPreferences) {
  return { mode: prefs.mode, members: membersInput(prefs.members) };
}

export function isMember(prefs: TeamPreferences, agentId: string, installed: boolean): boolean {
  const member = prefs.members[agentId];
  if (prefs.mode === "all_installed") return installed && member?.enabled !== false;
  return member?.enabled === true;
}

export function switchMember(prefs: TeamPreferences, agentId: string, enabled: boolean, installed: readonly string[]): TeamPreferences {
  return setMemberEnabled(prefs, agentId, enabled, installed);
}

/** "全部接入": every installed agent in, under "all_installed". */
export function allInstalled(prefs: TeamPreferences, installed: readonly string[]): TeamPreferences {
  const members = { ...prefs.members };
  for (const id of installed) members[id] = { ...(members[id] ?? BLANK), enabled: true };
  return { mode: "all_installed", members };
}

/** "全部取消": "selected" with nobody enabled. */
export function noneSelected(prefs: TeamPreferences, ids: readonly string[]): TeamPreferences {
  const members: Record<string, MemberState> = {};
  for (const id of new Set([...Object.keys(prefs.members), ...ids])) members[id] = { ...(prefs.members[id] ?? BLANK), enabled: false };
  return { mode: "selected", members };
}

export function setMemberField(
  prefs: TeamPreferences,
  agentId: string,
  field: "defaultModel" | "roleDescription",
  value: string,
): TeamPreferences {
  const current = prefs.members[agentId] ?? { ...BLANK, enabled: prefs.mode === "all_installed" };
  const next = field === "roleDescription" ? cutRole(value.trim()) : value.trim();
  return { ...prefs, members: { ...prefs.members, [agentId]: { ...current, [field]: next } } };
}

export interface TeamAgent {
  id: string;
  name: string;
  integration: Integration;
  installed: boolean;
}

const INTEGRATION_ORDER: Integration[] = ["integrated", "experimental", "driver_pending", "not_integrated"];

/** The catalogue's agents plus runtimes it does not know; installed first, then by integration. */
export function teamAgents(agents: readonly CatalogueAgent[], runtimes: readonly RuntimeRecord[], scan: readonly ScanItem[]): TeamAgent[] {
  const known = new Set(agents.map((a) => a.id));
  const all: TeamAgent[] = [
    ...agents.map((agent) => ({
      id: agent.id,
      name: agent.display_name || agent.id,
      integration: integrationOf(agent),
      installed: installedOf(agent.id, runtimes, scan),
    })),
    ...runtimes
      .filter((r) => !known.has(r.runtime))
      .map((r) => ({
        id: r.runtime,
        name: text(r.display_name) || r.runtime,
        integration: integrationOf(r),
        installed: installedOf(r.runtime, runtimes, scan),
      })),
  ];
  return all
    .map((agent, index) => ({ agent, index }))
    .sort(
      (a, b) =>
        Number(b.agent.installed) - Number(a.agent.installed) ||
        INTEGRATION_ORDER.indexOf(a.agent.integration) - INTEGRATION_ORDER.indexOf(b.agent.integration) ||
        a.index - b.index,
    )
    .map(({ agent }) => agent);
}

function installedOf(id: string, runtimes: readonly RuntimeRecord[], scan: readonly ScanItem[]): boolean {
  const item = scan.find((s) => s.agent_id === id);
  if (item?.status === "executable_found") return true;
  const runtime = runtimes.find((r) => r.runtime === id);
  return runtime ? isFound(runtime, undefined) : false;
}

export function scanItems(detections: unknown): ScanItem[] {
  return list(record(record(detections).result).items)
    .map(record)
    .filter((i): i is ScanItem => typeof i.agent_id === "string");
}

/** Saves where only the newest one's reply counts. */
export class NewestSave {
  private latest = 0;
  start(): number {
    this.latest += 1;
    return this.latest;
  }
  counts(ticket: number): boolean {
    return ticket === this.latest;
  }
}

/** Model ids of an agent's model list: strings, or records with an id. */
export function modelIds(reply: unknown): string[] {
  const raw = record(reply);
  const items = list(raw.models ?? raw.items ?? reply);
  const ids = items.map((m) => (typeof m === "string" ? m : text(record(m).id))).filter((id) => id.trim() !== "");
  return [...new Set(ids)];
}
