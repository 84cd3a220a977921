import { registerScreen } from "../workbench/routes";
registerScreen("chat", () => import("./ConversationScreen"));
