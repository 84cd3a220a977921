import { FolderOpen, FolderPlus, MapPin, MoreHorizontal, Pin, PinOff } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { ApiError, newCommandId, toApiError } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { desktopCommands } from "../bridge/desktopBridge";
import { Badge, Button, Callout, Checkbox, Dialog, EmptyState, Field, IconButton, Input, Menu, MenuItem, Panel, ScreenHeader, cn } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import type { ProjectSummary } from "../workbench/projects";
import type { ScreenProps } from "../workbench/routes";
import { onOpenFolderRequest, takeOpenFolderRequest } from "./openFolderRequest";
import {
  RELOCATION_STATUS,
  arrangeProjects,
  cardColour,
  monogram,
  newFolderNameCheck,
  pathCheck,
  relocationPathCheck,
  statusOf,
  type RelocationReply,
} from "./projectEntry";

const COLOUR_CLASSES = [
  "bg-accent-soft text-accent-text",
  "bg-success-soft text-success",
  "bg-warning-soft text-warning",
  "bg-info-soft text-info",
  "bg-danger-soft text-danger",
  "bg-sunken text-fg",
  "bg-accent text-accent-fg",
  "bg-hover text-fg-muted",
];

type Dialogs = { kind: "open"; pick?: boolean } | { kind: "create" } | { kind: "relocate"; project: ProjectSummary } | null;

export default function ProjectEntry(_props: ScreenProps) {
  const { projectList, navigation, connected } = useWorkbench();
  const [search, setSearch] = useState("");
  const [dialog, setDialog] = useState<Dialogs>(null);
  const arranged = useMemo(
    () => arrangeProjects(projectList.projects, projectList.pinned, projectList.recent, search),
    [projectList.projects, projectList.pinned, projectList.recent, search],
  );
  const hasProjects = projectList.projects.some((p) => !p.is_scratch);
  // "打开文件夹" from the sidebar: the folder dialog opens with its picker started.
  useEffect(() => {
    const take = () => {
      if (takeOpenFolderRequest()) setDialog({ kind: "open", pick: true });
    };
    take();
    return onOpenFolderRequest(take);
  }, []);

  const card = (project: ProjectSummary) => (
    <ProjectCard
      key={project.project_id}
      project={project}
      pinned={projectList.pinned.includes(project.project_id)}
      onOpen={() => void navigation.openProject(project.project_id)}
      onPin={() => projectList.togglePinned(project.project_id)}
      onRelocate={() => setDialog({ kind: "relocate", project })}
    />
  );

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader
        title="项目"
        description="项目是登记过的本地文件夹，文件留在原处。"
        actions={
          <>
            <Button variant="secondary" icon={<FolderOpen />} disabled={!connected} onClick={() => setDialog({ kind: "open" })}>
              打开文件夹
            </Button>
            <Button variant="primary" icon={<FolderPlus />} disabled={!connected} onClick={() => setDialog({ kind: "create" })}>
              新建项目
            </Button>
          </>
        }
      />
      <div className="min-h-0 flex-1 overflow-auto px-6 py-4">
        {!hasProjects ? (
          <EmptyState
            title="开始你的第一个本地工作区"
            description={
              <span className="mt-2 flex flex-col gap-1 text-left">
                <span>1. 选定本地目录</span>
                <span>2. 组合多个 coding agents</span>
                <span>3. 在同一工作区协作推进</span>
              </span>
            }
            actions={
              <>
                <Button variant="primary" onClick={() => setDialog({ kind: "open" })} disabled={!connected}>
                  打开文件夹
                </Button>
                <Button variant="secondary" onClick={() => setDialog({ kind: "create" })} disabled={!connected}>
                  新建项目
                </Button>
              </>
            }
          />
        ) : (
          <div className="flex flex-col gap-5">
            <Input aria-label="搜索项目" placeholder="搜索项目名称或路径…" value={search} onChange={(e) => setSearch(e.target.value)} className="max-w-md" />
            {arranged.pinned.length > 0 && (
              <section aria-label="已置顶项目" className="flex flex-col gap-2">
                <h2 className="text-xs font-medium text-fg-muted">已置顶</h2>
                <ul className="grid grid-cols-1 gap-3 lg:grid-cols-2 2xl:grid-cols-3">{arranged.pinned.map(card)}</ul>
              </section>
            )}
            <section aria-label="全部项目" className="flex flex-col gap-2">
              <h2 className="text-xs font-medium text-fg-muted">最近使用</h2>
              {arranged.rest.length === 0 ? (
                <p className="text-sm text-fg-subtle">没有符合条件的项目</p>
              ) : (
                <ul className="grid grid-cols-1 gap-3 lg:grid-cols-2 2xl:grid-cols-3">{arranged.rest.map(card)}</ul>
              )}
            </section>
          </div>
        )}
      </div>
      {dialog?.kind === "open" && <OpenFolderDialog pickOnOpen={dialog.pick === true} onClose={() => setDialog(null)} />}
      {dialog?.kind === "create" && <CreateProjectDialog onClose={() => setDialog(null)} />}
      {dialog?.kind === "relocate" && <RelocateDialog project={dialog.project} onClose={() => setDialog(null)} />}
    </div>
  );
}

function ProjectCard({ project, pinned, onOpen, onPin, onRelocate }: { project: ProjectSummary; pinned: boolean; onOpen(): void; onPin(): void; onRelocate(): void }) {
  const status = statusOf(project);
  return (
    <li>
      <Panel className="flex items-center gap-3 p-3">
        <span aria-hidden="true" className={cn("flex size-10 shrink-0 items-center justify-center rounded-control text-sm font-semibold", COLOUR_CLASSES[cardColour(project.project_id, project.workspace)])}>
          {monogram(project.name)}
        </span>
        <button type="button" onClick={onOpen} className="flex min-w-0 flex-1 flex-col items-start text-left" aria-label={`打开项目 ${project.name}`}>
          <span className="flex w-full items-center gap-2">
            <span className="truncate text-sm font-medium text-fg">{project.name}</span>
            {status && <Badge tone={status.tone === "live" ? "success" : status.tone === "warning" ? "warning" : "neutral"}>{status.label}</Badge>}
          </span>
          <span className="w-full truncate font-mono text-xs text-fg-subtle">{project.workspace}</span>
        </button>
        <IconButton label={pinned ? "取消置顶" : "置顶"} onClick={onPin}>
          {pinned ? <PinOff /> : <Pin />}
        </IconButton>
        {!project.open && (
          <Menu
            label={`${project.name} 的更多操作`}
            trigger={
              <IconButton label="更多操作">
                <MoreHorizontal />
              </IconButton>
            }
          >
            <MenuItem onSelect={onRelocate} icon={<MapPin />}>
              重新定位项目目录
            </MenuItem>
          </Menu>
        )}
      </Panel>
    </li>
  );
}

/** The folder chosen with a picker; the service's picker is read until it answers or `open()` turns false (its dialog closed). */
async function pickFolder(desktop: boolean, client: ReturnType<typeof useWorkbench>["serviceClient"], open: () => boolean): Promise<string | null> {
  if (desktop) return desktopCommands.pickDirectory("打开文件夹");
  const support = await client.directoryPickerSupport();
  if (support.supported === false) return null;
  const started = await client.startDirectoryPicker();
  const requestId = String(started.request_id ?? "");
  for (let i = 0; i < 600 && open(); i += 1) {
    const state = await client.directoryPicker(requestId);
    if (state.state !== "pending") return typeof state.path === "string" ? state.path : null;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return null;
}

function OpenFolderDialog({ onClose, pickOnOpen }: { onClose(): void; pickOnOpen: boolean }) {
  const { serviceClient, navigation, desktop, toast, onFailure } = useWorkbench();
  const [path, setPath] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const { controller, state } = useSubmission();
  useTrackWork("打开文件夹", "dialog", true);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const choose = async () => {
    setPicking(true);
    try {
      const chosen = await pickFolder(desktop, serviceClient, () => open.current);
      if (chosen && open.current) setPath(chosen);
    } catch (error) {
      // The service's picker says what went wrong; the desktop picker only that it could not open.
      if (open.current) setProblem(error instanceof ApiError ? error.message : "无法打开目录选择器，请重试或输入路径。");
      if (error instanceof ApiError) onFailure(error);
    } finally {
      if (open.current) setPicking(false);
    }
  };
  const picked = useRef(false);
  useEffect(() => {
    if (!pickOnOpen || picked.current) return;
    picked.current = true;
    void choose();
    // Once, when the dialog opens for a picker request.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pickOnOpen]);

  const submit = () => {
    const check = pathCheck(path);
    if (!check.ok) {
      setProblem(check.message);
      return;
    }
    setProblem(null);
    const workspace = path.trim();
    void controller.execute(
      (ids) => serviceClient.registerProject(workspace, ids.command()),
      async (reply) => {
        const record = (reply as { project?: { project_id?: string }; project_id?: string }) ?? {};
        const projectId = record.project?.project_id ?? record.project_id;
        await navigation.refreshProjects();
        onClose();
        if (projectId) void navigation.openProject(projectId);
        else toast({ message: "已登记项目", tone: "success" });
      },
    );
  };

  return (
    <Dialog
      open
      title="打开文件夹"
      description="登记一个已有的本地文件夹为项目，文件留在原处。"
      dismissable={!state.locked}
      onClose={onClose}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={state.locked}>
            取消
          </Button>
          <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={submit}>
            打开
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Field label="输入路径" error={problem ?? undefined}>
          {(ids) => (
            <div className="flex gap-2">
              <Input {...ids} value={path} onChange={(e) => setPath(e.target.value)} placeholder="例如 /home/you/research/project" className="flex-1 font-mono" />
              <Button
                variant="secondary"
                busy={picking}
                onClick={() => void choose()}
              >
                选择…
              </Button>
            </div>
          )}
        </Field>
        {picking && !desktop && <p className="text-xs text-fg-muted">请在系统窗口中选择文件夹。</p>}
        <SubmissionNotice controller={controller} state={state} />
      </div>
    </Dialog>
  );
}

type Creation = { stage: "form" } | { stage: "confirm"; commandId: string; workspace: string } | { stage: "created"; projectId: string };

function CreateProjectDialog({ onClose }: { onClose(): void }) {
  const { serviceClient, navigation } = useWorkbench();
  const [parent, setParent] = useState("");
  const [name, setName] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [creation, setCreation] = useState<Creation>({ stage: "form" });
  const [agreed, setAgreed] = useState(false);
  const { controller, state } = useSubmission();
  useTrackWork("新建项目", "dialog", true);
  useTrackWork("新目录的创建结果待核对", "draft", creation.stage === "confirm");

  const accept = async (reply: unknown) => {
    const record = (reply ?? {}) as { status?: string; project?: { project_id?: string }; command_id?: string; workspace?: string };
    if (record.status === "needs_confirmation" && record.command_id && record.workspace) {
      setCreation({ stage: "confirm", commandId: record.command_id, workspace: record.workspace });
      return;
    }
    const projectId = record.project?.project_id;
    if (!projectId) return;
    setCreation({ stage: "created", projectId });
    await navigation.refreshProjects();
    if (await navigation.openProject(projectId)) onClose();
  };

  const submit = () => {
    const check = pathCheck(parent);
    const folder = newFolderNameCheck(name);
    const found = !check.ok ? check.message : !folder.ok ? folder.message : null;
    setProblem(found);
    if (found) return;
    const body = { parent: parent.trim(), directory_name: name.trim(), name: name.trim() };
    void controller.execute((ids) => serviceClient.createProject({ ...body, command_id: ids.command() }), accept);
  };

  const confirm = () => {
    if (creation.stage !== "confirm") return;
    const { commandId, workspace } = creation;
    void controller.execute((ids) => serviceClient.reconcileProjectCreation(commandId, workspace, ids.command()), accept);
  };

  const footer =
    creation.stage === "confirm" ? (
      <Button variant="primary" disabled={!agreed || state.locked} busy={state.busy} onClick={confirm}>
        确认采用此目录
      </Button>
    ) : creation.stage === "created" ? (
      <Button variant="primary" onClick={() => void navigation.openProject(creation.projectId).then((ok) => ok && onClose())}>
        进入已创建项目
      </Button>
    ) : (
      <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={submit}>
        创建并打开
      </Button>
    );

  return (
    <Dialog
      open
      title="新建项目"
      description="在所选位置新建一个文件夹，并登记为项目。"
      dismissable={!state.locked}
      onClose={onClose}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={state.locked}>
            取消
          </Button>
          {footer}
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {creation.stage === "form" && (
          <>
            <Field label="上级目录">{(ids) => <Input {...ids} className="font-mono" value={parent} onChange={(e) => setParent(e.target.value)} />}</Field>
            <Field label="新目录名称" error={problem ?? undefined}>
              {(ids) => <Input {...ids} value={name} onChange={(e) => setName(e.target.value)} />}
            </Field>
          </>
        )}
        {creation.stage === "confirm" && (
          <Callout tone="warning" title="目录已存在，创建结果待核对">
            <p>服务未能确认上一次目录创建的完整结果。请检查这个目录；确认采用后将完成原项目登记，不会删除目录或另建项目身份。</p>
            <p className="mt-1 font-mono text-xs">{creation.workspace}</p>
            <label className="mt-2 flex items-center gap-2">
              <Checkbox checked={agreed} onCheckedChange={setAgreed} />
              我已核对该目录，同意将它用于这个项目
            </label>
          </Callout>
        )}
        {creation.stage === "created" && <Callout tone="info">创建和登记已成功。进入失败时只重试打开这个项目，不重复创建目录。</Callout>}
        <SubmissionNotice controller={controller} state={state} />
      </div>
    </Dialog>
  );
}

const RELOCATION_RECORD_MISSING = "没有读取到原目录命令的结果。已保留原请求，请重试或重新核对。";

function RelocateDialog({ project, onClose }: { project: ProjectSummary; onClose(): void }) {
  const { serviceClient, navigation, onFailure, connected } = useWorkbench();
  const [path, setPath] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [preview, setPreview] = useState<Record<string, unknown> | null>(null);
  const [result, setResult] = useState<RelocationReply | null>(null);
  const [pair, setPair] = useState(() => ({ commandId: newCommandId("command") }));
  const [blocker, setBlocker] = useState<string | null>(null);
  const [confirmUndo, setConfirmUndo] = useState(false);
  const { controller, state } = useSubmission();
  useTrackWork("重新定位项目目录", "dialog", true);

  // The relocation state, on opening and when "读取目录操作状态" asks again: a held command is
  // followed where it stands; a 404 for a command whose outcome is certain drops it and reads
  // the plain state; a missing record for a held command keeps the command.
  const [reading, setReading] = useState(0);
  const held = result?.command_id ?? (state.error ? pair.commandId : undefined);
  const heldRef = useRef(held);
  heldRef.current = held;
  const uncertainRef = useRef(false);
  uncertainRef.current = state.error?.uncertain === true;
  useEffect(() => {
    let live = true;
    const command = heldRef.current;
    const read = async () => {
      try {
        return await serviceClient.projectRelocation(project.project_id, command);
      } catch (error) {
        if (command && toApiError(error).status === 404 && !uncertainRef.current) return serviceClient.projectRelocation(project.project_id);
        throw error;
      }
    };
    read().then(
      (reply) => {
        if (!live) return;
        setProblem(null);
        if (reply.available === false) {
          setBlocker(typeof reply.blocker === "string" && reply.blocker ? reply.blocker : "");
          return;
        }
        const pending = reply.pending as (RelocationReply & { preview?: Record<string, unknown> }) | null | undefined;
        if (pending?.command_id && pending.status && pending.status !== "rolled_back") {
          setPair({ commandId: pending.command_id });
          if (pending.preview) setPreview(pending.preview);
          // The record of an uncertain relocation is its outcome.
          if (!(pending.command_id === command && controller.confirmResult(pending))) setResult(pending);
        } else if (command && !pending) setProblem(RELOCATION_RECORD_MISSING);
        else if (pending?.status === "rolled_back") setResult(pending);
      },
      (error) => {
        if (!live) return;
        onFailure(error);
        setProblem(toApiError(error).message);
      },
    );
    return () => {
      live = false;
    };
    // Read again only on opening and when asked; the failure rule and controller are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [serviceClient, project.project_id, reading]);

  const undo = () => {
    void controller.execute(
      () => serviceClient.undoProjectRelocation(project.project_id, pair.commandId),
      (reply) => setResult(reply as RelocationReply),
    );
  };
  useTrackWork("尚未确认的项目目录预览", "draft", (path.trim() !== "" || preview !== null) && result === null);

  const readPreview = async () => {
    const check = relocationPathCheck(path);
    if (!check.ok) {
      setProblem(check.message);
      return;
    }
    setProblem(null);
    try {
      const reply = await serviceClient.previewProjectRelocation(project.project_id, path.trim());
      const found = (reply.preview ?? reply) as Record<string, unknown>;
      if (found.project_id !== project.project_id) {
        setProblem("目录预览不属于当前项目，请重新读取。");
        return;
      }
      setPreview(found);
    } catch (error) {
      onFailure(error);
      setProblem(toApiError(error).message);
    }
  };

  const relocate = () => {
    if (!preview) return;
    const token = String(preview.token ?? "");
    void controller.execute(
      async () => {
        // The client refuses a reply of another project, command or token as a mismatch.
        return serviceClient.relocateProject(project.project_id, token, pair.commandId);
      },
      (reply) => setResult(reply as RelocationReply),
    );
  };

  return (
    <Dialog
      open
      size="lg"
      title="重新定位项目目录"
      description={project.name}
      dismissable={!state.locked}
      onClose={onClose}
      footer={
        result?.status === "completed" ? (
          <Button variant="primary" onClick={() => void navigation.openProject(project.project_id).then((ok) => ok && onClose())}>
            进入项目
          </Button>
        ) : (
          <>
            <Button variant="secondary" onClick={onClose} disabled={state.locked}>
              取消
            </Button>
            {preview ? (
              <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={relocate}>
                {state.error ? "重试原重定位" : "确认重新定位"}
              </Button>
            ) : (
              <Button variant="primary" onClick={() => void readPreview()}>
                预览目录更改
              </Button>
            )}
          </>
        )
      }
    >
      <div className="flex flex-col gap-3">
        {!preview && (
          <Field label="项目现在所在的目录" error={problem ?? undefined}>
            {(ids) => <Input {...ids} className="font-mono" value={path} onChange={(e) => setPath(e.target.value)} />}
          </Field>
        )}
        {preview && !result && (
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
            <dt className="text-fg-muted">原工作区</dt>
            <dd className="font-mono text-xs">{String(preview.old_workspace ?? "")}</dd>
            <dt className="text-fg-muted">当前工作区</dt>
            <dd className="font-mono text-xs">{String(preview.new_workspace ?? "")}</dd>
            <dt className="text-fg-muted">私有状态位置</dt>
            <dd className="font-mono text-xs">{String(preview.private_state ?? "")}</dd>
            <dt className="text-fg-muted">绑定备份位置</dt>
            <dd className="font-mono text-xs">{String(preview.backup_directory ?? "")}</dd>
            <dd className="col-span-2 mt-2 text-fg-muted">
              {`${Number(preview.conversation_count ?? 0)} 个登记对话的 Tess 工作区绑定一起更新。项目文件沿用所选目录，原生会话保留原位置。`}
            </dd>
          </dl>
        )}
        {blocker !== null && (
          <Callout tone="warning" title="这个项目现在不能重新定位目录。">
            {blocker}
          </Callout>
        )}
        {result && <Callout tone={result.status === "completed" ? "info" : "warning"}>{RELOCATION_STATUS[result.status ?? ""] ?? result.status}</Callout>}
        {result?.status === "prepared" && (
          <div className="flex flex-col gap-2">
            <p className="text-xs text-fg-muted">原确认已保存，目录登记尚未全部完成。重试继续同一命令；回退恢复本次已备份的 Tess 绑定。</p>
            {confirmUndo ? (
              <Callout tone="warning" actions={<Button size="sm" variant="danger" disabled={state.locked} onClick={undo}>确认回退</Button>}>
                回退这次尚未完成的目录登记，恢复原 Tess 绑定。
              </Callout>
            ) : (
              <div>
                <Button size="sm" variant="secondary" disabled={state.locked} onClick={() => setConfirmUndo(true)}>
                  回退原目录登记
                </Button>
              </div>
            )}
          </div>
        )}
        {result?.status === "rolling_back" && (
          <div className="flex flex-col gap-2">
            <p className="text-xs text-fg-muted">原操作已转为回退，请继续原回退直到登记和绑定恢复。</p>
            <div>
              <Button size="sm" variant="secondary" disabled={state.locked} onClick={undo}>
                继续原回退
              </Button>
            </div>
          </div>
        )}
        {problem && preview && <p className="text-sm text-danger">{problem}</p>}
        {!connected && <Callout tone="warning">连接恢复后可继续原目录操作，当前路径与请求保留。</Callout>}
        <SubmissionNotice controller={controller} state={state} />
        {(state.error || problem === RELOCATION_RECORD_MISSING) && (
          <div>
            <Button size="sm" variant="secondary" disabled={state.busy} onClick={() => setReading((n) => n + 1)}>
              读取目录操作状态
            </Button>
          </div>
        )}
      </div>
    </Dialog>
  );
}
