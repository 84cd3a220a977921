// Errors raised by the live and draft code itself. They have the shape of the
// client's errors (`name` "ApiError", `code`, `message`, `status`) so that the
// screens show and classify both alike.

export interface ServiceErrorLike extends Error {
  code: string;
  status: number;
}

export class LiveError extends Error implements ServiceErrorLike {
  override name = "ApiError";
  constructor(
    public code: string,
    message: string,
    public status: number,
  ) {
    super(message);
  }
  get uncertain(): boolean {
    return this.status === 0 || this.status >= 500;
  }
}

const NETWORK_MESSAGE = "无法连接本地服务。请检查启动终端是否仍在运行。";

/** Any thrown value as an error with code and status (unknown values become the network error). */
export function asServiceError(value: unknown): ServiceErrorLike {
  if (value instanceof Error && typeof (value as ServiceErrorLike).code === "string" && typeof (value as ServiceErrorLike).status === "number") {
    return value as ServiceErrorLike;
  }
  return new LiveError("network_error", NETWORK_MESSAGE, 0);
}
