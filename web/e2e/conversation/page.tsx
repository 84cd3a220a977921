// The conversation workspace alone, on the stand-in's demo conversation, for
// the browser check: the token comes in the URL fragment as in browser mode.

import "../../src/index.css";
import { useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { ApiClient } from "../../src/api";
import { currentToken, useConnection } from "../../src/connection/connectionStore";
import { ConversationWorkspace } from "../../src/conversation/ConversationWorkspace";
import { TooltipProvider } from "../../src/ui/Tooltip";

const PROJECT = "demo-atlas";
const CONVERSATION = "atlas-clean";

currentToken();

function Check() {
  const connection = useConnection();
  const [toasts, setToasts] = useState<string[]>([]);
  const client = useMemo(() => new ApiClient(connection.token).forConversation(PROJECT, CONVERSATION), [connection.token]);
  return (
    <TooltipProvider>
      <div className="flex h-screen flex-col">
        <ConversationWorkspace
          client={client}
          projectId={PROJECT}
          conversationId={CONVERSATION}
          connected={connection.token !== ""}
          routeShown
          ending={null}
          onFailure={() => {}}
          toast={(text) => setToasts((old) => [...old.slice(-2), text])}
          browserMode
        />
        <ul aria-label="提示" className="fixed right-4 top-14 flex flex-col gap-1">
          {toasts.map((text, i) => (
            <li key={i} className="rounded-card border border-line bg-raised px-3 py-2 text-[13px] shadow-card">
              {text}
            </li>
          ))}
        </ul>
      </div>
    </TooltipProvider>
  );
}

createRoot(document.getElementById("root")!).render(<Check />);
