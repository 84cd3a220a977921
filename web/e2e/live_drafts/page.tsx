// The smallest page the live and draft browser check needs: a composer draft
// bound to one conversation and the revision of that conversation's feed.

import { useMemo } from "react";
import { createRoot } from "react-dom/client";
import { ApiClient } from "../../src/api";
import { currentToken, useConnection } from "../../src/connection/connectionStore";
import { DraftTextarea } from "../../src/drafts/DraftTextarea";
import { useDraftScope } from "../../src/drafts/useDrafts";
import { useFeedSync } from "../../src/live/feedSync";

const PROJECT = "live-check";
const CONVERSATION = "live-conversation";
const scope = { projectId: PROJECT, conversationId: CONVERSATION };

currentToken();

function Check() {
  const connection = useConnection();
  const client = useMemo(
    () => new ApiClient(connection.token).forConversation(PROJECT, CONVERSATION),
    [connection.token],
  );
  useDraftScope(scope, client, connection.token !== "", "检查对话");
  const feed = useFeedSync({ client, projectId: PROJECT, scope: { kind: "main" }, enabled: connection.token !== "" });
  return (
    <main>
      <DraftTextarea scope={scope} aria-label="草稿" />
      <output data-testid="feed-rev">{feed.feed.rev ?? ""}</output>
      <output data-testid="stream">{feed.streamStatus}</output>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Check />);
