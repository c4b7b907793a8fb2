import type { RuntimeSettings } from "../../operations";
import { Icon } from "../../components/Icon";
import { usePage } from "../../store/page";
import { editRuntime, launchCodex, saveRuntime, stopCodex, useRuntime } from "../../store/runtime";

export function RuntimeStrip() {
  const page = usePage();
  const runtime = useRuntime();
  if (!runtime) return null;
  const changeRuntime = (changes: Partial<RuntimeSettings>) => editRuntime(page, changes);
  return (
    <section className="panel runtime-strip" aria-label="启动与会话策略">
      <div className="runtime-fields">
        <label className="field">
          <span>启动目标</span>
          <input value={runtime.codexCommand ?? ""} onChange={(e) => changeRuntime({ codexCommand: e.target.value })} />
        </label>
        <label className="field">
          <span>工作目录</span>
          <input
            className="mono"
            value={runtime.codexWorkdir ?? ""}
            onChange={(e) => changeRuntime({ codexWorkdir: e.target.value })}
          />
        </label>
        <label className="field">
          <span>会话策略</span>
          <select
            value={runtime.conversationMode}
            onChange={(e) => changeRuntime({ conversationMode: e.target.value })}
          >
            <option value="shared">共享会话池</option>
            <option value="perProfile">按 Provider 分开</option>
          </select>
        </label>
        <label className="field">
          <span>共享名称</span>
          <input
            value={runtime.conversationProviderAlias ?? ""}
            disabled={runtime.conversationMode !== "shared"}
            onChange={(e) => changeRuntime({ conversationProviderAlias: e.target.value })}
          />
        </label>
      </div>
      <div className="button-row">
        <button type="button" className="button primary" onClick={() => void saveRuntime(page)}>
          <Icon name="save" />
          保存
        </button>
        <button type="button" className="button secondary" onClick={() => void launchCodex(page)}>
          <Icon name="play" />
          启动
        </button>
        <button type="button" className="button secondary" onClick={() => void stopCodex(page)}>
          <Icon name="stop" />
          关闭
        </button>
      </div>
    </section>
  );
}
