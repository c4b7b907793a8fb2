import { useState } from "react";
import { Icon } from "../components/Icon";
import { PanelHead } from "../components/common";
import { draftStatus } from "../lib/tomlDraft";
import { useCodexState } from "../store/codex";
import { useBusy, usePage } from "../store/page";
import { discardToml, editToml, saveToml, useTomlDraft } from "../store/toml";

export function TomlView() {
  const page = usePage();
  const draft = useTomlDraft();
  const saving = useBusy("save-toml");
  // The last failed save's text, kept in view with its lines (a parse error names a line and a column).
  const [saveError, setSaveError] = useState<string | null>(null);
  const status = draftStatus(draft);
  const codexState = useCodexState();
  // Only a problem of the file the editor shows: edits of another home keep their own notice.
  const configProblem = codexState && codexState.codexDir === draft.home ? codexState.configProblem : null;

  return (
    <section className="panel toml-panel">
      <PanelHead eyebrow="CONFIG.TOML" title="Codex 配置">
        {status !== "clean" && (
          <>
            <span className="muted small">未保存的修改</span>
            <button type="button" className="button secondary compact" onClick={() => discardToml(page)}>
              放弃修改
            </button>
          </>
        )}
        <button
          type="button"
          className="button primary"
          disabled={saving || status === "home-changed"}
          title={status === "home-changed" ? "这些修改属于另一个 CODEX_HOME" : undefined}
          onClick={() => void saveToml(page, setSaveError)}
        >
          <Icon name="save" />
          保存
        </button>
      </PanelHead>
      {status === "file-changed" && (
        <div className="notice" role="alert" data-testid="toml-conflict">
          <Icon name="alert" />
          <span>
            config.toml 在你开始编辑后已被更改（例如切换了 Provider 或恢复了备份）。编辑器仍是你的修改：可以放弃修改载入最新文件，或保存并在确认后覆盖较新的文件。
          </span>
        </div>
      )}
      {status === "home-changed" && (
        <div className="notice" role="alert" data-testid="toml-conflict">
          <Icon name="alert" />
          <span>
            CODEX_HOME 已切换为 {draft.latestHome}。这些未保存的修改属于 {draft.home}，不会写入新的目录；放弃修改后显示新目录的
            config.toml。
          </span>
        </div>
      )}
      {configProblem && (
        <pre className="error-box error-lines" data-testid="toml-problem">
          {codexState?.configUnreadable
            ? `${configProblem}\n编辑器无法显示它的内容：保存会替换整个文件（保存前会先询问）。`
            : configProblem}
        </pre>
      )}
      {saveError && (
        <pre className="error-box error-lines" data-testid="toml-error">
          {saveError}
        </pre>
      )}
      <textarea
        className="code-editor"
        aria-label="config.toml"
        spellCheck={false}
        value={draft.text}
        onChange={(e) => editToml(page, e.target.value)}
      />
    </section>
  );
}
