import { registerScreen } from "../workbench/routes";

registerScreen("resources", () => import("./ResourceLibrary"));
