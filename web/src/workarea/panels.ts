// Every panel the work area offers, each in its own chunk.

import { listenForOpenRequests } from "../workspace/readerTabs";
import { registerWorkPanel } from "./registry";

registerWorkPanel({ id: "tasks", label: "任务", load: () => import("../tasks/TaskWorkPanel") });
registerWorkPanel({ id: "browser", label: "浏览器", load: () => import("../browser/BrowserWorkPanel") });
registerWorkPanel({ id: "materials", label: "资料", load: () => import("../materials/MaterialDock") });
registerWorkPanel({ id: "diagrams", label: "图表", load: () => import("../diagrams/DiagramListPanel") });
registerWorkPanel({ id: "git", label: "变更", load: () => import("../git/WorkspaceGitPanel") });
registerWorkPanel({ id: "snapshots", label: "快照", load: () => import("../git/TimeTravelPanel") });
registerWorkPanel({ id: "files", label: "文件", load: () => import("../workspace/WorkspaceFileExplorer") });
registerWorkPanel({ id: "reading", label: "阅读", load: () => import("../workspace/WorkspaceFileDock") });

listenForOpenRequests();
