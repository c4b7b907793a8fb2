import { useState } from "react";
import { Icon } from "../components/Icon";
import { PanelHead } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import { errorText } from "../lib/errors";
import { discard, draftStatus, edit, fileRead, saved, type TomlDraft } from "../lib/tomlDraft";

export const OVERWRITE_QUESTION =
  "config.toml 在你开始编辑后已被更改。保存会用编辑器中的文本覆盖较新的文件，那些更改将丢失。仍要保存？";

export function TomlView(props: {
  frame: Frame;
  draft: TomlDraft;
  setDraft: (change: (draft: TomlDraft) => TomlDraft) => void;
}) {
  const { frame, draft, setDraft } = props;
  // The last failed save's text, kept in view with its lines (a parse error names a line and a column).
  const [saveError, setSaveError] = useState<string | null>(null);
  const status = draftStatus(draft);

  const save = () =>
    frame.runBusy("save-toml", async () => {
      const text = draft.text;
      // Read the file again: the text the edit started from must still be the file, or the user says so.
      const fresh = await invokeOperation("get_codex_state", frame.configArgs());
      setDraft((current) => fileRead(current, fresh.codexDir, fresh.configText ?? ""));
      if (fresh.codexDir !== draft.home && draft.home !== "") {
        throw new Error(`CODEX_HOME 已切换，修改未保存到 ${fresh.codexDir}`);
      }
      if ((fresh.configText ?? "") !== draft.base && !frame.confirm(OVERWRITE_QUESTION)) return;
      try {
        await invokeOperation("save_provider_toml_config", {
          input: { ...frame.configArgs(), configText: text, apiKey: "" },
        });
      } catch (error) {
        setSaveError(errorText(error));
        throw error;
      }
      setSaveError(null);
      setDraft((current) => saved(current, text));
      await frame.refreshAll();
      frame.showToast("config.toml 已保存");
    });

  return (
    <section className="panel toml-panel">
      <PanelHead eyebrow="CONFIG.TOML" title="Codex 配置">
        {status !== "clean" && (
          <>
            <span className="muted small">未保存的修改</span>
            <button type="button" className="button secondary compact" onClick={() => setDraft(discard)}>
              放弃修改
            </button>
          </>
        )}
        <button
          type="button"
          className="button primary"
          disabled={frame.busy.has("save-toml") || status === "home-changed"}
          title={status === "home-changed" ? "这些修改属于另一个 CODEX_HOME" : undefined}
          onClick={save}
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
        onChange={(e) => {
          const text = e.target.value;
          setDraft((current) => edit(current, text));
        }}
      />
    </section>
  );
}
