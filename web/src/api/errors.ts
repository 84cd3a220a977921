// The one error type of the service clients, and the texts the clients raise themselves.

export const NETWORK_ERROR_MESSAGE = "无法连接本地服务。请检查启动终端是否仍在运行。";
export const ABORTED_MESSAGE = "请求已取消。";
export const TIMEOUT_MESSAGE = "本地服务响应超时，请稍后重试。";
export const INVALID_RESPONSE_MESSAGE = "本地服务返回了无法读取的响应，请重新连接后核对。";
export const INVALID_RESPONSE_REFRESH_MESSAGE = "本地服务返回了无法读取的响应，请刷新后核对。";
export const REQUEST_FAILED_MESSAGE = "请求未成功，请刷新状态后重试。";
export const PAYLOAD_TOO_LARGE_MESSAGE = "请求内容过大，请精简模型数量或配置项后重试。";

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;

  constructor(code: string, message: string, status = 0) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
  }

  /** The service may or may not have carried out the request. */
  get uncertain(): boolean {
    return this.status === 0 || this.status >= 500;
  }
}

export class AgentConfigError extends ApiError {
  readonly reason: string | undefined;

  constructor(code: string, message: string, status = 0, reason?: string) {
    super(code, message, status);
    this.name = "AgentConfigError";
    this.reason = reason;
  }
}

export const OPEN_SCOPE_MISMATCH_MESSAGE = "打开结果不属于所选对话，请重新核对。";
export const RELOCATION_MISMATCH_MESSAGE = "返回的目录记录与本次项目或原命令不一致，请重新读取。";

/**
 * A reply that does not belong to what was asked (another project, conversation, command or
 * token): the service answered, so it is a refusal of its own kind (409), never a lost connection.
 */
export function mismatchError(code: string, message: string): ApiError {
  return new ApiError(code, message, 409);
}

export function networkError(): ApiError {
  return new ApiError("network_error", NETWORK_ERROR_MESSAGE, 0);
}

export function toApiError(error: unknown): ApiError {
  if (error instanceof ApiError) return error;
  return networkError();
}

export function toAgentConfigError(error: unknown): AgentConfigError {
  if (error instanceof AgentConfigError) return error;
  return new AgentConfigError("network_error", NETWORK_ERROR_MESSAGE, 0);
}

/** Message, then on a second line "code: …" and "HTTP …" joined by " · ". */
export function formatApiError(error: ApiError): string {
  const details: string[] = [];
  if (error.code) details.push(`code: ${error.code}`);
  if (error.status > 0) details.push(`HTTP ${error.status}`);
  return details.length > 0 ? `${error.message}\n${details.join(" · ")}` : error.message;
}

export interface Envelope {
  code?: string;
  message?: string;
  reason?: string;
}

/** The `error` object of a reply, with only its non-empty texts. */
export function readEnvelope(body: unknown): Envelope {
  if (!body || typeof body !== "object") return {};
  const error = (body as { error?: unknown }).error;
  if (!error || typeof error !== "object") return {};
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : undefined);
  const record = error as Record<string, unknown>;
  return { code: text(record.code), message: text(record.message), reason: text(record.reason) };
}

/** An error from a non-2xx reply: the envelope's code and message, else the defaults. */
export function envelopeError(body: unknown, status: number, defaultCode: string, defaultMessage: string): ApiError {
  const envelope = readEnvelope(body);
  return new ApiError(envelope.code ?? defaultCode, envelope.message ?? defaultMessage, status);
}

export function isOk(status: number): boolean {
  return status >= 200 && status < 300;
}
