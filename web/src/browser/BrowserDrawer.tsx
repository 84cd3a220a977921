// The right-hand drawer that holds the browser panel, loaded on first use.
// The conversation workspace can mount it as its "浏览器" drawer; the resource
// library opens it as well.

import { X } from "lucide-react";
import { Suspense, lazy } from "react";
import type { ApiClient } from "../api";
import { IconButton, LoadingState } from "../ui";

const BrowserPanel = lazy(() => import("./BrowserPanel"));

export interface BrowserDrawerProps {
  client: ApiClient;
  projectId: string;
  conversationId: string | null;
  onClose(): void;
  /** Puts text or an attachment into the composer ("发到对话"). */
  onSendToConversation?(item: { text?: string; attachment?: Record<string, unknown> }): void;
}

export function BrowserDrawer({ client, projectId, conversationId, onClose, onSendToConversation }: BrowserDrawerProps) {
  return (
    <aside aria-label="浏览器" className="fixed inset-y-0 right-0 z-30 flex w-[min(96vw,920px)] flex-col border-l border-line bg-surface shadow-pop">
      <div className="flex items-center gap-2 border-b border-line px-3 py-2">
        <h2 className="flex-1 text-[14px] font-medium">浏览器</h2>
        <IconButton label="关闭浏览器面板" onClick={onClose}>
          <X />
        </IconButton>
      </div>
      <Suspense fallback={<LoadingState />}>
        <BrowserPanel
          projectId={projectId}
          conversationId={conversationId ?? undefined}
          visible
          token={client.token}
          transport={client.transport}
          apiOrigin={client.apiOrigin}
          onSendToConversation={onSendToConversation}
        />
      </Suspense>
    </aside>
  );
}
