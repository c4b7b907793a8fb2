import { useRef, type FormEvent } from "react";
import { Icon } from "../components/Icon";
import { Empty, IconButton, PanelHead, Pill } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import { EMPTY_PROMPT, type BuiltinPromptStatus, type PromptForm, type SavedPrompt } from "../operations";

export function PromptsView(props: {
  frame: Frame;
  prompts: SavedPrompt[];
  setPrompts: (list: SavedPrompt[]) => void;
  form: PromptForm;
  setForm: (form: PromptForm) => void;
  builtins: BuiltinPromptStatus[];
  setBuiltins: (list: BuiltinPromptStatus[]) => void;
}) {
  const { frame, form, setForm } = props;
  const edit = (changes: Partial<PromptForm>) => setForm({ ...form, ...changes });
  const formPanel = useRef<HTMLElement>(null);
  const editSaved = (prompt: SavedPrompt) => {
    setForm({ ...prompt });
    formPanel.current?.scrollIntoView({ block: "start", behavior: "smooth" });
  };

  // The browser's form check (title and content required) runs first.
  const save = (event: FormEvent) => {
    event.preventDefault();
    void frame.runBusy("save-prompt", async () => {
      await invokeOperation("save_prompt", { prompt: form });
      props.setPrompts(await invokeOperation("list_saved_prompts"));
      setForm(EMPTY_PROMPT);
      frame.showToast("Prompt 已保存");
    });
  };
  const enableSaved = (id: string) =>
    frame.runBusy(`enable-prompt-${id}`, async () => {
      await invokeOperation("enable_saved_prompt", { ...frame.configArgs(), id });
      await frame.refreshAll();
      frame.showToast("Prompt 已启用");
    });
  const remove = (id: string) =>
    frame.runBusy(`delete-prompt-${id}`, async () => {
      props.setPrompts(await invokeOperation("delete_saved_prompt", { id }));
    });
  const enableBuiltin = (id: string) =>
    frame.runBusy(`enable-builtin-${id}`, async () => {
      await invokeOperation("enable_instruction_template", { ...frame.configArgs(), templateId: id });
      await frame.refreshAll();
      frame.showToast("内置模板已启用");
    });
  const refreshBuiltins = () =>
    frame.runBusy("refresh-builtin", async () => {
      props.setBuiltins(await invokeOperation("refresh_builtin_prompts", frame.configArgs()));
      frame.showToast("内置模板已刷新");
    });
  const remember = () =>
    frame.runBusy("remember", async () => {
      await invokeOperation("remember_current_instruction", frame.configArgs());
      props.setPrompts(await invokeOperation("list_saved_prompts"));
      frame.showToast("当前指令已保存");
    });

  return (
    <div className="view-stack">
      <section className="panel" ref={formPanel}>
        <PanelHead eyebrow="PROMPT FORM" title={form.id ? "编辑 Prompt" : "新增 Prompt"}>
          <button type="button" className="button secondary compact" onClick={() => setForm(EMPTY_PROMPT)}>
            <Icon name="plus" />
            新建
          </button>
        </PanelHead>
        <form className="form-grid" onSubmit={save} aria-label="Prompt">
          <label className="field">
            <span>标题</span>
            <input required value={form.title} onChange={(e) => edit({ title: e.target.value })} />
          </label>
          <label className="field">
            <span>文件名</span>
            <input className="mono" value={form.filename} onChange={(e) => edit({ filename: e.target.value })} />
          </label>
          <label className="field wide">
            <span>内容</span>
            <textarea required rows={8} value={form.content} onChange={(e) => edit({ content: e.target.value })} />
          </label>
          <div className="button-row wide">
            <button type="submit" className="button primary">
              <Icon name="save" />
              保存 Prompt
            </button>
          </div>
        </form>
      </section>

      <section className="panel">
        <PanelHead eyebrow="BUILT-IN" title="内置模板">
          <button type="button" className="button secondary compact" onClick={remember}>
            记住当前指令
          </button>
          <button type="button" className="button secondary compact" onClick={refreshBuiltins}>
            <Icon name="refresh" spin={frame.busy.has("refresh-builtin")} />
            刷新
          </button>
        </PanelHead>
        <ul className="list">
          {props.builtins.map((template) => (
            <li key={template.id} className={template.applied ? "list-row active" : "list-row"} data-template={template.id}>
              <div className="row-main">
                <div className="row-title">
                  <strong>{template.title}</strong>
                  {template.applied && <Pill ok>已应用</Pill>}
                  {template.contentSource && <span className="tag">{template.contentSource}</span>}
                </div>
                <div className="muted small">{template.description}</div>
                {template.error && <div className="error-text small">{template.error}</div>}
              </div>
              <div className="row-buttons">
                <button
                  type="button"
                  className="button primary compact"
                  disabled={!template.available}
                  onClick={() => void enableBuiltin(template.id)}
                >
                  启用
                </button>
              </div>
            </li>
          ))}
        </ul>
      </section>

      <section className="panel">
        <PanelHead eyebrow="SAVED" title="已保存 Prompt" count={props.prompts.length} />
        {props.prompts.length === 0 ? (
          <Empty>暂无已保存 Prompt</Empty>
        ) : (
          <ul className="list">
            {props.prompts.map((prompt) => (
              <li key={prompt.id} className="list-row" data-prompt={prompt.id}>
                <div className="row-main">
                  <strong>{prompt.title}</strong>
                  <div className="mono muted small">{prompt.filename}</div>
                </div>
                <div className="row-buttons">
                  <IconButton icon="edit" title="编辑" onClick={() => editSaved(prompt)} />
                  <IconButton icon="check" title="启用" onClick={() => void enableSaved(prompt.id)} />
                  <IconButton icon="trash" title="删除" danger onClick={() => void remove(prompt.id)} />
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
