import { registerScreen } from "../workbench/routes";

registerScreen("settings", () => import("./SettingsScreen"));
