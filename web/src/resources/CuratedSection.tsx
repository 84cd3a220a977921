// The curated catalogue of research skills, and the project's curated skills
// with their revisions, archive and restore.

import { useState } from "react";
import { type ApiClient, toApiError } from "../api";
import { Badge, Button, Callout, Checkbox, Dialog, Field, Input, Panel, Section, Select } from "../ui";
import { CURATED_CATEGORIES } from "./libraryRules";

type Json = Record<string, unknown>;

const list = (reply: unknown): Json[] => {
  const value = reply && typeof reply === "object" ? ((reply as Json).items ?? (reply as Json).skills) : reply;
  return Array.isArray(value) ? (value.filter((x) => x && typeof x === "object") as Json[]) : [];
};
const texts = (v: unknown) => (Array.isArray(v) ? v.map(String) : []);

export function CuratedSection({ client, projectId }: { client: ApiClient; projectId: string | null }) {
  const [category, setCategory] = useState("");
  const [query, setQuery] = useState("");
  const [catalogue, setCatalogue] = useState<Json[] | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [project, setProject] = useState<Json[] | null>(null);
  const [withArchived, setWithArchived] = useState(false);
  const [archiving, setArchiving] = useState<Json | null>(null);
  const [reason, setReason] = useState("");
  const [revision, setRevision] = useState<{ id: string; text: string } | null>(null);

  const readCatalogue = async () => {
    setMessage(null);
    try {
      setCatalogue(list(await client.researchCuratedSkills({ category, q: query.trim() })));
    } catch (error) {
      const e = toApiError(error);
      setMessage([404, 405, 501].includes(e.status) ? "当前服务尚未提供科研精选目录接口。" : e.message);
    }
  };

  const readProject = async (archived = withArchived) => {
    if (!projectId) return;
    try {
      setProject(list(await client.listCuratedSkills(projectId, archived)));
    } catch (error) {
      setMessage(toApiError(error).message);
    }
  };

  const archive = async () => {
    if (!projectId || !archiving) return;
    if (!reason.trim()) {
      setMessage("请填写归档理由（归档将保留全部历史修订）。");
      return;
    }
    const id = String(archiving.id ?? archiving.skill_id);
    try {
      await client.archiveCuratedSkill(projectId, id, reason.trim());
      setMessage(`已归档「${id}」（保留全部 ${Number(archiving.revision_count ?? archiving.revisions ?? 0)} 个历史修订）。`);
      setArchiving(null);
      setReason("");
      await readProject();
    } catch (error) {
      setMessage(toApiError(error).message);
    }
  };

  const restore = async (skill: Json) => {
    if (!projectId) return;
    const id = String(skill.id ?? skill.skill_id);
    try {
      await client.restoreCuratedSkill(projectId, id, { actor: "researcher" });
      setMessage(`已从归档恢复「${id}」。`);
      await readProject();
    } catch (error) {
      setMessage(toApiError(error).message);
    }
  };

  const openRevision = async (skill: Json) => {
    if (!projectId) return;
    const id = String(skill.id ?? skill.skill_id);
    try {
      const reply = await client.readCuratedSkillRevision(projectId, id, String(skill.revision ?? skill.latest_revision ?? 1));
      const digest = typeof reply?.sha256 === "string" ? reply.sha256 : null;
      const lines = [digest ? `SHA-256 校验一致：${digest}` : "", String(reply?.text ?? reply?.content ?? "")].filter(Boolean);
      setRevision({ id, text: lines.join("\n\n") });
    } catch (error) {
      setMessage(toApiError(error).message);
    }
  };

  return (
    <Section title="科研精选" className="mt-6" level={2}>
      <div className="flex flex-wrap items-center gap-2">
        <Select aria-label="精选分类" className="w-auto" value={category} onChange={(e) => setCategory(e.target.value)} options={CURATED_CATEGORIES} />
        <Input aria-label="搜索精选 Skill" placeholder="按名称或标签搜索" className="w-48" value={query} onChange={(e) => setQuery(e.target.value)} />
        <Button size="sm" variant="secondary" onClick={() => void readCatalogue()}>
          读取精选目录
        </Button>
        {projectId && (
          <>
            <Button size="sm" variant="ghost" onClick={() => void readProject()}>
              本项目精选 Skill
            </Button>
            <Checkbox
              label="含已归档"
              checked={withArchived}
              onCheckedChange={(on) => {
                setWithArchived(on);
                if (project) void readProject(on);
              }}
            />
          </>
        )}
      </div>
      {message && <Callout tone="info">{message}</Callout>}
      {catalogue && (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3">
          {catalogue.map((entry, i) => (
            <Panel key={String(entry.id ?? i)} className="flex flex-col gap-1 p-3 text-[12px]" role="group" aria-label={String(entry.name ?? "")}>
              <h3 className="text-[14px] font-medium">{String(entry.name ?? "")}</h3>
              <div className="flex flex-wrap gap-1">{texts(entry.tags).map((t) => <Badge key={t}>{t}</Badge>)}</div>
              <div className="text-fg-muted">来源仓库：{String(entry.source_repository ?? entry.repository ?? "")}</div>
              <div className="text-fg-muted">Skill 路径：{String(entry.skill_path ?? "")}</div>
              {texts(entry.excluded_paths).length > 0 && <div className="text-fg-muted">已排除不兼容子路径：{texts(entry.excluded_paths).join("、")}</div>}
              <div className="text-fg-subtle">审核日期：{String(entry.audited_at ?? entry.audit_date ?? "")}</div>
            </Panel>
          ))}
          {catalogue.length === 0 && <p className="text-[13px] text-fg-muted">没有匹配的精选 Skill。</p>}
        </div>
      )}
      {project && (
        <ul aria-label="本项目精选 Skill" className="flex flex-col gap-2">
          {project.map((skill) => {
            const id = String(skill.id ?? skill.skill_id);
            const archived = skill.archived === true;
            return (
              <li key={id} className="flex items-center gap-2 text-[13px]">
                <span className="flex-1">{String(skill.name ?? id)}</span>
                {archived && <Badge tone="warning">已归档</Badge>}
                <Button size="sm" variant="ghost" onClick={() => void openRevision(skill)}>
                  查看修订
                </Button>
                {archived ? (
                  <Button size="sm" variant="ghost" onClick={() => void restore(skill)}>
                    恢复
                  </Button>
                ) : (
                  <Button size="sm" variant="ghost" onClick={() => setArchiving(skill)}>
                    归档
                  </Button>
                )}
              </li>
            );
          })}
          {project.length === 0 && <li className="text-[13px] text-fg-muted">本项目还没有精选 Skill。</li>}
        </ul>
      )}
      {archiving && (
        <Dialog
          open
          onClose={() => setArchiving(null)}
          title={`归档「${String(archiving.name ?? archiving.id)}」`}
          footer={
            <Button variant="danger" onClick={() => void archive()}>
              归档
            </Button>
          }
        >
          <Field label="归档理由">{(ids) => <Input {...ids} value={reason} onChange={(e) => setReason(e.target.value)} />}</Field>
        </Dialog>
      )}
      {revision && (
        <Dialog open onClose={() => setRevision(null)} title={`「${revision.id}」修订`} size="lg">
          <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap text-[12px]">{revision.text}</pre>
        </Dialog>
      )}
    </Section>
  );
}
