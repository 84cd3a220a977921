// "核对原请求" for a save whose outcome is unknown: looks its command up, and a
// save the service carried out settles as if its reply had arrived.

import { useState } from "react";
import { type ApiClient, toApiError } from "../api";
import type { SubmissionController, SubmissionState } from "../api/submission";
import { Button, Callout } from "../ui";
import { sentCommands } from "./unsettledSaves";

const NOT_FOUND = "尚未找到这次保存请求，可重试同一请求；不要改用新命令。";

export function CheckSaveButton({
  client,
  resourceId,
  controller,
  state,
  disconnected,
}: {
  client: ApiClient;
  resourceId: string;
  controller: SubmissionController;
  state: SubmissionState;
  disconnected: boolean;
}) {
  const [checking, setChecking] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const commandId = sentCommands.get(resourceId);
  if (!state.uncertain || !commandId) return null;
  const check = async () => {
    setChecking(true);
    setMessage(null);
    try {
      const reply = await client.resourceOperation(commandId);
      const record = reply && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
      if (record.command_id === commandId && record.resource && typeof record.resource === "object") controller.confirmResult(reply);
      else setMessage(NOT_FOUND);
    } catch (error) {
      const failure = toApiError(error);
      setMessage(failure.status === 404 ? NOT_FOUND : failure.message);
    } finally {
      setChecking(false);
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <div>
        <Button size="sm" variant="secondary" busy={checking} disabled={disconnected || state.busy || checking} onClick={() => void check()}>
          核对原请求
        </Button>
      </div>
      {message && <Callout tone="warning">{message}</Callout>}
    </div>
  );
}
