import type { SessionRecord } from "../operations";

export const UNGROUPED = "未归类";

const SEARCHED_FIELDS = ["id", "preview", "first_user_message", "projectName", "projectPath", "model_provider"] as const;

export function filterSessions(sessions: readonly SessionRecord[], search: string, mismatchOnly: boolean): SessionRecord[] {
  const needle = search.trim().toLocaleLowerCase("zh-CN");
  return sessions.filter((session) => {
    if (mismatchOnly && !session.mismatch) return false;
    if (!needle) return true;
    return SEARCHED_FIELDS.some((field) => {
      const value = session[field];
      return typeof value === "string" && value.toLocaleLowerCase("zh-CN").includes(needle);
    });
  });
}

export interface SessionGroup {
  key: string;
  sessions: SessionRecord[];
}

const collator = new Intl.Collator("zh-CN", { numeric: true });

// Groups keep the scan's order inside; the groups themselves follow their keys, digit runs as numbers.
export function groupSessions(sessions: readonly SessionRecord[]): SessionGroup[] {
  const groups = new Map<string, SessionRecord[]>();
  for (const session of sessions) {
    const key = session.projectPath || UNGROUPED;
    const group = groups.get(key);
    if (group) group.push(session);
    else groups.set(key, [session]);
  }
  return [...groups.entries()]
    .map(([key, list]) => ({ key, sessions: list }))
    .sort((a, b) => collator.compare(a.key, b.key));
}
