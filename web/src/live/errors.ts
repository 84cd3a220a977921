// The live and draft code raises and keeps the client's own error type.

import { ApiError, toApiError } from "../api/errors";

export type ServiceErrorLike = ApiError;
export { ApiError as LiveError, toApiError as asServiceError };
