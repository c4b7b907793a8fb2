import { OperationError } from "./errors";

export const DOWNLOAD_REVOKE_MS = 1000;

declare global {
  interface Window {
    // Set by the window's shell: it answers every download with "harborlite-download-saved" (the path)
    // or "harborlite-download-failed" (the reason).
    harborliteShell?: { reportsDownloads?: boolean };
  }
}

// The link is never added to the document; the object URL lives just long enough for the save to start.
export function downloadJson(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "application/json;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.click();
  window.setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_REVOKE_MS);
}

// Saves the text as a file. In the window, resolves with the path the shell wrote, or rejects with its
// reason; elsewhere (a browser says nothing of its downloads) resolves with null once the save started.
// One download at a time: the shell's answer names no download.
export function saveDownload(fileName: string, text: string): Promise<string | null> {
  if (!window.harborliteShell?.reportsDownloads) {
    downloadJson(fileName, text);
    return Promise.resolve(null);
  }
  return new Promise((resolve, reject) => {
    const saved = (event: Event) => {
      stop();
      resolve(String((event as CustomEvent).detail));
    };
    const failed = (event: Event) => {
      stop();
      reject(new OperationError(`导出失败：${String((event as CustomEvent).detail)}`));
    };
    const stop = () => {
      window.removeEventListener("harborlite-download-saved", saved);
      window.removeEventListener("harborlite-download-failed", failed);
    };
    window.addEventListener("harborlite-download-saved", saved);
    window.addEventListener("harborlite-download-failed", failed);
    downloadJson(fileName, text);
  });
}
