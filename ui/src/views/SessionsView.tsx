import { Icon } from "../components/Icon";
import { Empty, Pill } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import { baseName } from "../lib/format";
import { filterSessions, groupSessions } from "../lib/sessions";
import type { SessionRecord, SyncResult } from "../operations";

export function SessionsView(props: {
  frame: Frame;
  sessions: SessionRecord[];
  setSessions: (list: SessionRecord[]) => void;
  errors: string[];
  setErrors: (list: string[]) => void;
  selected: ReadonlySet<string>;
  setSelected: (ids: ReadonlySet<string>) => void;
  search: string;
  setSearch: (text: string) => void;
  target: string;
  setTarget: (text: string) => void;
  mismatchOnly: boolean;
  setMismatchOnly: (on: boolean) => void;
  // The model_provider of config.toml as last read: the core's target when none is typed.
  configuredProvider: string | null;
}) {
  const { frame, selected } = props;
  const targetProvider = () => props.target.trim() || undefined;

  const scan = () =>
    frame.runBusy("scan-sessions", async () => {
      const answer = await invokeOperation("get_session_sync_status", {
        ...frame.configArgs(),
        targetProvider: targetProvider(),
      });
      props.setSessions(answer.sessions);
      props.setErrors(answer.errors);
      props.setSelected(new Set());
      frame.showToast(`已扫描 ${answer.total} 个会话`);
    });

  const sync = (all: boolean) =>
    frame.runBusy("sync-sessions", async () => {
      if (!all && selected.size === 0) {
        frame.showToast("请先选择会话", true);
        return;
      }
      // The question names the provider the sessions will carry, and exactly that one is sent.
      const target = targetProvider() ?? (all ? props.configuredProvider || undefined : undefined);
      if (all && !target) {
        frame.showToast("请先填写目标 Provider（config.toml 未设置 model_provider）", true);
        return;
      }
      const question = all
        ? `将当前 CODEX_HOME 中全部会话的 Provider 改为“${target}”？`
        : `同步 ${selected.size} 个会话的 Provider？`;
      if (!frame.confirm(question)) return;
      let answer: SyncResult;
      if (all) {
        answer = await invokeOperation("sync_sessions_provider", { ...frame.configArgs(), targetProvider: target });
      } else {
        answer = await invokeOperation("sync_selected_sessions_provider", {
          input: { ...frame.configArgs(), targetProvider: targetProvider(), sessionIds: [...selected] },
        });
      }
      await scan();
      frame.showToast(`已更新 ${answer.changedDatabaseRows} 行、${answer.changedRolloutFiles.length} 个记录文件`);
    });

  const toggle = (id: string) => {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    props.setSelected(next);
  };

  const groups = groupSessions(filterSessions(props.sessions, props.search, props.mismatchOnly));

  return (
    <div className="view-stack">
      <div className="toolbar">
        <label className="search-field">
          <Icon name="search" />
          <input placeholder="搜索会话" value={props.search} onChange={(e) => props.setSearch(e.target.value)} />
        </label>
        <input
          className="toolbar-input"
          placeholder="目标 Provider"
          value={props.target}
          onChange={(e) => props.setTarget(e.target.value)}
        />
        <label className="check-field">
          <input type="checkbox" checked={props.mismatchOnly} onChange={(e) => props.setMismatchOnly(e.target.checked)} />
          <span>仅不一致</span>
        </label>
        <button type="button" className="button primary" onClick={scan}>
          <Icon name="refresh" spin={frame.busy.has("scan-sessions")} />
          扫描
        </button>
        <button type="button" className="button secondary" onClick={() => sync(false)}>
          同步选中
        </button>
        <button type="button" className="button secondary" onClick={() => sync(true)}>
          同步全部
        </button>
      </div>

      {props.errors.map((text, index) => (
        <div key={index} className="error-box">
          <Icon name="alert" />
          <span>{text}</span>
        </div>
      ))}

      {props.sessions.length === 0 ? (
        <Empty>尚未扫描会话</Empty>
      ) : (
        <div className="session-tree">
          {groups.map((group) => {
            const mismatched = group.sessions.some((session) => session.mismatch);
            return (
              <details key={group.key} className="session-group" open>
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
                {group.sessions.map((session) => (
                  <label key={`${session.database}:${session.id}`} className="session-row">
                    <input type="checkbox" checked={selected.has(session.id)} onChange={() => toggle(session.id)} />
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
                ))}
              </details>
            );
          })}
        </div>
      )}
    </div>
  );
}
