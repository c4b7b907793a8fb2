import { OperationError } from "./errors";

export const UPLOAD_LIMIT = 20 * 1024 * 1024;
// String.fromCharCode takes its bytes as call arguments; this many stays well within every engine's limit.
export const BASE64_CHUNK = 32768;

export function checkUploadSize(file: { size: number }): void {
  if (file.size > UPLOAD_LIMIT) throw new OperationError("文件超过 20 MB 上传限制");
}

export function toBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK) {
    pieces.push(String.fromCharCode(...bytes.subarray(start, start + BASE64_CHUNK)));
  }
  return btoa(pieces.join(""));
}
