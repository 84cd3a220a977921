import { registerScreen } from "../workbench/routes";

registerScreen("entry", () => import("./ProjectEntry"));
