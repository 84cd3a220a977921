import { registerScreen } from "../workbench/routes";

registerScreen("teams", () => import("./TeamPresetsWorkspace"));
