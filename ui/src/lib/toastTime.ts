// How long a toast shows: long enough to read it. A short one ("已保存") shows for the least time; a
// longer one gets time for each character, as a reader of Chinese needs about a tenth of a second for
// each, up to a minute. A warning or failure under the pointer stays besides (components/Toast.tsx).
const TOAST_MS = 3500;
const MS_PER_CHARACTER = 100;
const TOAST_MAX_MS = 60_000;

export function toastMs(message: string): number {
  return Math.min(TOAST_MAX_MS, Math.max(TOAST_MS, [...message].length * MS_PER_CHARACTER));
}
