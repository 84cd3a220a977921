import { registerScreen } from "../workbench/routes";

registerScreen("automations", () => import("./AutomationWorkspace"));
