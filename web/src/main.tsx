import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import "./connection/connectionStore";
import "./preferences/desktopIntegrations";
import { ensureDocumentTheme } from "./boot/appearance";
import { WorkbenchRoot } from "./boot/WorkbenchRoot";
import { markEvaluated } from "./boot/pagePhases";
import { pageBootstrap } from "./boot/pageBootstrap";
import { TooltipProvider } from "./ui/Tooltip";

markEvaluated();
ensureDocumentTheme();
void pageBootstrap();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <TooltipProvider>
      <WorkbenchRoot />
    </TooltipProvider>
  </StrictMode>,
);
