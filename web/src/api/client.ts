// The page's client of the companion service: the request core plus every endpoint family.

import { ClientCache } from "./clientCache";
import { ApiCore, type Transport } from "./core";
import { ApiError } from "./errors";
import { PROJECT_SCOPE_MISMATCH } from "./scoping";
import { coordinatorEndpoints } from "./endpoints/coordinator";
import { diagramSyncEndpoints } from "./endpoints/diagramSync";
import { fileEndpoints } from "./endpoints/files";
import { instanceEndpoints } from "./endpoints/instances";
import { materialEndpoints } from "./endpoints/materials";
import { projectEndpoints } from "./endpoints/projects";
import { resourceEndpoints } from "./endpoints/resources";
import { serviceEndpoints } from "./endpoints/service";
import { specialEndpoints } from "./endpoints/special";
import { taskEndpoints } from "./endpoints/tasks";
import { teamEndpoints } from "./endpoints/team";

export class ApiClient extends ApiCore {
  /** Narrowed clients made from this one: the same object each time for the same scope. */
  private narrowed: ClientCache<ApiClient> | null = null;

  constructor(token: string, transport?: Transport, projectId?: string, conversationId?: string, apiOrigin?: string) {
    super(token, transport, projectId, conversationId, apiOrigin);
  }

  /** A client for that project; a conversation client only narrows to its own project. */
  forProject(projectId: string): ApiClient {
    if (this.conversationId !== undefined && projectId !== this.projectId) {
      throw new ApiError("conversation_scope_mismatch", PROJECT_SCOPE_MISMATCH, 400);
    }
    return this.narrow(projectId, this.conversationId);
  }

  forConversation(projectId: string, conversationId: string): ApiClient {
    return this.narrow(projectId, conversationId);
  }

  private narrow(projectId: string, conversationId: string | undefined): ApiClient {
    return (this.narrowed ??= new ClientCache()).get(
      JSON.stringify([projectId, conversationId ?? null]),
      () => new ApiClient(this.token, this.transport, projectId, conversationId, this.apiOrigin),
    );
  }
}

type Families = typeof serviceEndpoints &
  typeof projectEndpoints &
  typeof coordinatorEndpoints &
  typeof instanceEndpoints &
  typeof teamEndpoints &
  typeof taskEndpoints &
  typeof materialEndpoints &
  typeof fileEndpoints &
  typeof resourceEndpoints &
  typeof specialEndpoints &
  typeof diagramSyncEndpoints;

// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface ApiClient extends Families {}

Object.assign(
  ApiClient.prototype,
  serviceEndpoints,
  projectEndpoints,
  coordinatorEndpoints,
  instanceEndpoints,
  teamEndpoints,
  taskEndpoints,
  materialEndpoints,
  fileEndpoints,
  resourceEndpoints,
  specialEndpoints,
  diagramSyncEndpoints,
);
