import { registerScreen } from "../workbench/routes";

registerScreen("task-center", () => import("./TaskCenterWorkspace"));
