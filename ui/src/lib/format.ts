// Small text helpers shared by the views.

export function formatTime(text: string | null | undefined): string {
  if (!text) return "-";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleString("zh-CN");
}

export function baseName(path: string | null | undefined): string {
  if (!path) return "-";
  const trimmed = path.replace(/[\\/]+$/, "");
  const last = trimmed.split(/[\\/]/).pop() ?? "";
  return last === "" ? path : last;
}
