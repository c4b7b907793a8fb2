// The hidden file pickers: an action names what it wants, the picker's change sends the chosen file.
import type { UploadKind } from "../frame";
import { checkUploadSize, toBase64 } from "../lib/upload";

export type SendUpload = (bytes: string, file: File) => Promise<void>;

// WebKitGTK's file chooser filters by the MIME types alone (it ignores extensions); GTK matches them
// by name or, for a SQLite file named .db, by its content.
export const UPLOAD_ACCEPT: Record<UploadKind, string> = {
  providers: ".json,application/json",
  quayline: ".db,.sqlite,.sqlite3,application/vnd.sqlite3,application/x-sqlite3",
  zip: ".zip,application/zip",
};

type RunBusy = (key: string, action: () => Promise<void>) => Promise<unknown>;

export class Uploads {
  private readonly pickers: Partial<Record<UploadKind, HTMLInputElement | null>> = {};
  private readonly pending: Partial<Record<UploadKind, { busyKey: string; send: SendUpload }>> = {};

  constructor(private readonly runBusy: RunBusy) {}

  attach(kind: UploadKind, input: HTMLInputElement | null): void {
    this.pickers[kind] = input;
  }

  open(kind: UploadKind, busyKey: string, send: SendUpload): void {
    this.pending[kind] = { busyKey, send };
    this.pickers[kind]?.click();
  }

  picked(kind: UploadKind, input: HTMLInputElement): void {
    const file = input.files?.[0];
    // Reset at once, so picking the same file again fires again.
    input.value = "";
    const job = this.pending[kind];
    if (!file || !job) return;
    void this.runBusy(job.busyKey, async () => {
      checkUploadSize(file);
      const bytes = toBase64(new Uint8Array(await file.arrayBuffer()));
      await job.send(bytes, file);
    });
  }
}
