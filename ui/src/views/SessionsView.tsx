import { memo, useCallback, useMemo, useState } from "react";
import { Icon } from "../components/Icon";
import { WindowedList } from "../components/WindowedList";
import { Empty, Pill } from "../components/common";
import { baseName } from "../lib/format";
import { filterSessions, groupSessions, type SessionGroup } from "../lib/sessions";
import type { SessionRecord } from "../operations";
import { useBusy, usePage, type Page } from "../store/page";
import {
  scanSessions,
  syncSessions,
  toggleSession,
  useMismatchOnly,
  useSelectedSessions,
  useSessionErrors,
  useSessionScan,
  useSessionSearch,
  useSessions,
  useTargetProvider,
} from "../store/sessions";

const sessionKey = (session: SessionRecord) => `${session.database}:${session.id}`;
const groupKey = (group: SessionGroup) => group.key;

// Drawn again only when its session or its mark changes: a pick redraws one row, not the list.
const SessionRow = memo(function SessionRow({ session, page, checked }: { session: SessionRecord; page: Page; checked: boolean }) {
  return (
    <label className="session-row">
      <input type="checkbox" checked={checked} onChange={() => toggleSession(page, session.id)} />
      <div className="row-main">
        <strong className="ellipsis" title={session.preview || session.first_user_message || session.id}>
          {session.preview || session.first_user_message || session.id}
        </strong>
        <span className="mono muted small ellipsis">{session.id}</span>
      </div>
      <span className="session-database mono muted small" title={session.database}>
        {baseName(session.database)}
      </span>
      <Pill ok={!session.mismatch}>{session.model_provider || "未设置"}</Pill>
    </label>
  );
});

export function SessionsView() {
  const page = usePage();
  const sessions = useSessions();
  const errors = useSessionErrors();
  const selected = useSelectedSessions();
  const search = useSessionSearch();
  const target = useTargetProvider();
  const mismatchOnly = useMismatchOnly();
  const scanning = useBusy("scan-sessions");
  const scan = useSessionScan();
  // Kept while the list and its filters are, so a pick doesn't give the windowed rows new lists.
  // Groups are windowed too, so a folded one is remembered here rather than by an element that may go.
  const [folded, setFoldedGroups] = useState<ReadonlySet<string>>(() => new Set());
  const setFolded = useCallback(
    (key: string, fold: boolean) =>
      setFoldedGroups((current) => {
        if (current.has(key) === fold) return current;
        const next = new Set(current);
        if (fold) next.add(key);
        else next.delete(key);
        return next;
      }),
    [],
  );
  const groups = useMemo(() => groupSessions(filterSessions(sessions, search, mismatchOnly)), [sessions, search, mismatchOnly]);

  return (
    <div className="view-stack">
      <div className="toolbar">
        <label className="search-field">
          <Icon name="search" />
          <input placeholder="搜索会话" value={search} onChange={(e) => page.set({ sessionSearch: e.target.value })} />
        </label>
        <input
          className="toolbar-input"
          placeholder="目标 Provider"
          value={target}
          onChange={(e) => page.set({ targetProvider: e.target.value })}
        />
        <label className="check-field">
          <input type="checkbox" checked={mismatchOnly} onChange={(e) => page.set({ mismatchOnly: e.target.checked })} />
          <span>仅不一致</span>
        </label>
        <button type="button" className="button primary" onClick={() => void scanSessions(page)}>
          <Icon name="refresh" spin={scanning} />
          扫描
        </button>
        <button type="button" className="button secondary" onClick={() => void syncSessions(page, false)}>
          同步选中
        </button>
        <button type="button" className="button secondary" onClick={() => void syncSessions(page, true)}>
          同步全部
        </button>
      </div>

      {scan && (
        <p className="muted small" data-testid="scan-summary">
          {sessions.length < scan.total ? `列出最新的 ${sessions.length} / ${scan.total} 个会话` : `共 ${scan.total} 个会话`}
          {scan.targetProvider ? ` · 对照 Provider“${scan.targetProvider}”` : " · 未设置对照 Provider"}
        </p>
      )}

      {errors.map((text, index) => (
        <div key={index} className="error-box">
          <Icon name="alert" />
          <span>{text}</span>
        </div>
      ))}

      {sessions.length === 0 ? (
        <Empty>{scan ? "没有会话" : "尚未扫描会话"}</Empty>
      ) : (
        <WindowedList
          block
          className="session-tree"
          items={groups}
          itemKey={groupKey}
          estimate={120}
          renderRow={(group) => {
            const mismatched = group.sessions.some((session) => session.mismatch);
            return (
              <details className="session-group" open={!folded.has(group.key)} onToggle={(e) => setFolded(group.key, !e.currentTarget.open)}>
                <summary>
                  <span className="fold-mark">
                    <Icon name="chevron" size={14} />
                  </span>
                  <div className="group-title">
                    <strong className="ellipsis">{group.sessions[0].projectName || baseName(group.key)}</strong>
                    <span className="mono muted ellipsis" title={group.key}>
                      {group.key}
                    </span>
                  </div>
                  <Pill ok={!mismatched}>{group.sessions.length} 个会话</Pill>
                </summary>
                <WindowedList
                  block
                  className="session-rows"
                  items={group.sessions}
                  itemKey={sessionKey}
                  estimate={56}
                  renderRow={(session) => <SessionRow session={session} page={page} checked={selected.has(session.id)} />}
                />
              </details>
            );
          }}
        />
      )}
    </div>
  );
}
