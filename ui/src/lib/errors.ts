// The page's one error type. A rejection of the core carries the core's own text as its message, and
// the page's own checks (such as the upload limit) fail the same way, so every failure reaches a toast
// through `errorText` unchanged.
export class OperationError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OperationError";
  }
}

export function errorText(value: unknown): string {
  return value instanceof Error ? value.message : String(value);
}
