// Team family: the agents that work beside the coordinator.

import type { ApiCore } from "../core";
import { type Json, projectPath, withCommand } from "./helpers";

const teamPath = (projectId: string) => `${projectPath(projectId)}/team`;

export const teamEndpoints = {
  teamOverview(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/team-overview`);
  },
  team(this: ApiCore, projectId: string) {
    return this.request<Json>(teamPath(projectId));
  },
  teamEnabled(this: ApiCore, projectId: string) {
    return this.request<Json>(`${teamPath(projectId)}/enabled`);
  },
  setTeamEnabled(this: ApiCore, projectId: string, enabled: boolean, commandId?: string) {
    return this.request<Json>(`${teamPath(projectId)}/enabled`, withCommand({ command_id: commandId, enabled }), "PUT");
  },
  setParallelLimit(this: ApiCore, projectId: string, limit: number | null, commandId?: string) {
    return this.request<Json>(`${teamPath(projectId)}/parallel-limit`, withCommand({ command_id: commandId, limit }), "PUT");
  },
  setReturnGather(this: ApiCore, projectId: string, seconds: number | null, commandId?: string) {
    return this.request<Json>(`${teamPath(projectId)}/return-gather`, withCommand({ command_id: commandId, seconds }), "PUT");
  },
  setModelChoice(this: ApiCore, projectId: string, instanceId: string, choice: unknown, commandId?: string) {
    return this.request<Json>(
      `${teamPath(projectId)}/model-choice`,
      withCommand({ command_id: commandId, instance_id: instanceId, choice }),
      "PUT",
    );
  },
  checkTeam(this: ApiCore, projectId: string, instanceIds: string[]) {
    return this.request<Json>(`${teamPath(projectId)}/check`, { instance_ids: instanceIds });
  },
  teamLogin(this: ApiCore, projectId: string) {
    return this.request<Json>(`${teamPath(projectId)}/login`, {});
  },
  assembleTeam(this: ApiCore, projectId: string, commandId?: string) {
    return this.request<Json>(`${teamPath(projectId)}/assemble`, withCommand({ command_id: commandId }));
  },
  enableTeamRuntime(this: ApiCore, projectId: string, runtime: string, commandId?: string) {
    return this.request<Json>(`${teamPath(projectId)}/enable`, withCommand({ command_id: commandId, runtime }));
  },
  conversationTeamPreferences(this: ApiCore, projectId: string) {
    return this.request<Json>(`${teamPath(projectId)}/preferences`);
  },
  saveConversationTeamPreferences(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${teamPath(projectId)}/preferences`, body, "PUT");
  },
};
