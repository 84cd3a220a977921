// Removing a saved resource: one kept request, repeated as it was after an uncertain outcome,
// also when the dialog or the library was left meanwhile.

import type { ApiClient } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { retryWhileBusy } from "../api/retries";
import type { SubmissionController } from "../api/submission";
import { useSubmissionState } from "../api/useSubmission";
import { Button, Dialog } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { ResourceRecord } from "./libraryRules";

export function RemoveDialog({
  client,
  resource,
  controller,
  onClose,
  onRemoved,
}: {
  client: ApiClient;
  resource: ResourceRecord;
  /** The removal's submission, kept by the library so that an unsettled removal outlives the dialog. */
  controller: SubmissionController;
  onClose(): void;
  onRemoved(resource: ResourceRecord): void;
}) {
  const { connected, desktop } = useWorkbench();
  const state = useSubmissionState(controller);
  const remove = () =>
    void controller.execute(
      (ids) => {
        const commandId = ids.command("resource-command");
        return retryWhileBusy(() =>
          client.deleteResource(resource.resource_id, { command_id: commandId, expected_version: resource.version }),
        );
      },
      () => onRemoved(resource),
    );
  return (
    <Dialog
      open
      role="alertdialog"
      onClose={onClose}
      dismissable={!state.busy}
      title={`移除「${String(resource.definition.name ?? "")}」`}
      description="从资源库移除这项定义，Agent 原生配置不受影响。"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} disabled={state.busy}>
            取消
          </Button>
          <Button variant="danger" busy={state.busy} disabled={state.locked} onClick={remove}>
            移除
          </Button>
        </>
      }
    >
      <SubmissionNotice controller={controller} state={state} disconnected={!connected} browserMode={!desktop} />
    </Dialog>
  );
}
