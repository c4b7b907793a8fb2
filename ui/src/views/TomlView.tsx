import { Icon } from "../components/Icon";
import { PanelHead } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";

export function TomlView(props: {
  frame: Frame;
  text: string;
  edited: boolean;
  setText: (text: string) => void;
  // Drops the unsaved edits and shows the file as last read.
  reload: () => void;
  saved: () => void;
}) {
  const { frame } = props;
  const save = () =>
    frame.runBusy("save-toml", async () => {
      await invokeOperation("save_provider_toml_config", {
        input: { ...frame.configArgs(), configText: props.text, apiKey: "" },
      });
      props.saved();
      await frame.refreshAll();
      frame.showToast("config.toml 已保存");
    });

  return (
    <section className="panel toml-panel">
      <PanelHead eyebrow="CONFIG.TOML" title="Codex 配置">
        {props.edited && (
          <>
            <span className="muted small">未保存的修改</span>
            <button type="button" className="button secondary compact" onClick={props.reload}>
              放弃修改
            </button>
          </>
        )}
        <button type="button" className="button primary" disabled={frame.busy.has("save-toml")} onClick={save}>
          <Icon name="save" />
          保存
        </button>
      </PanelHead>
      <textarea
        className="code-editor"
        aria-label="config.toml"
        spellCheck={false}
        value={props.text}
        onChange={(e) => props.setText(e.target.value)}
      />
    </section>
  );
}
