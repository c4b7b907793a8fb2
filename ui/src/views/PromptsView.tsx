import { useRef, type FormEvent } from "react";
import { Icon } from "../components/Icon";
import { Empty, IconButton, PanelHead, Pill } from "../components/common";
import type { PromptForm, SavedPrompt } from "../operations";
import { useBusy, usePage } from "../store/page";
import {
  clearPromptForm,
  deletePrompt,
  editPromptForm,
  editSavedPrompt,
  enableBuiltin,
  enableSavedPrompt,
  refreshBuiltins,
  rememberInstruction,
  savePrompt,
  useBuiltins,
  usePromptForm,
  usePrompts,
} from "../store/prompts";

export function PromptsView() {
  const page = usePage();
  const prompts = usePrompts();
  const form = usePromptForm();
  const builtins = useBuiltins();
  const refreshingBuiltins = useBusy("refresh-builtin");
  const edit = (changes: Partial<PromptForm>) => editPromptForm(page, changes);
  const formPanel = useRef<HTMLElement>(null);
  const editSaved = (prompt: SavedPrompt) => {
    editSavedPrompt(page, prompt);
    formPanel.current?.scrollIntoView({ block: "start", behavior: "smooth" });
  };

  // The browser's form check (title and content required) runs first.
  const save = (event: FormEvent) => {
    event.preventDefault();
    void savePrompt(page);
  };

  return (
    <div className="view-stack">
      <section className="panel" ref={formPanel}>
        <PanelHead eyebrow="PROMPT FORM" title={form.id ? "编辑 Prompt" : "新增 Prompt"}>
          <button type="button" className="button secondary compact" onClick={() => clearPromptForm(page)}>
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
          <button type="button" className="button secondary compact" onClick={() => void rememberInstruction(page)}>
            记住当前指令
          </button>
          <button type="button" className="button secondary compact" onClick={() => void refreshBuiltins(page)}>
            <Icon name="refresh" spin={refreshingBuiltins} />
            刷新
          </button>
        </PanelHead>
        <ul className="list">
          {builtins.map((template) => (
            <li key={template.id} className={template.applied ? "list-row active" : "list-row"} data-template={template.id}>
              <div className="row-main">
                <div className="row-title">
                  <strong>{template.title}</strong>
                  {template.applied && <Pill ok>已应用</Pill>}
                  {template.outdated && (
                    <span className="tag" title="当前指令文件是此模板的旧版本，刷新后更新为新版本">旧版本</span>
                  )}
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
                  onClick={() => void enableBuiltin(page, template.id)}
                >
                  启用
                </button>
              </div>
            </li>
          ))}
        </ul>
      </section>

      <section className="panel">
        <PanelHead eyebrow="SAVED" title="已保存 Prompt" count={prompts.length} />
        {prompts.length === 0 ? (
          <Empty>暂无已保存 Prompt</Empty>
        ) : (
          <ul className="list">
            {prompts.map((prompt) => (
              <li key={prompt.id} className={prompt.active ? "list-row active" : "list-row"} data-prompt={prompt.id}>
                <div className="row-main">
                  <div className="row-title">
                    <strong>{prompt.title}</strong>
                    {prompt.active && <Pill ok>已启用</Pill>}
                  </div>
                  <div className="mono muted small">{prompt.filename}</div>
                </div>
                <div className="row-buttons">
                  <IconButton icon="edit" title="编辑" onClick={() => editSaved(prompt)} />
                  <IconButton icon="check" title="启用" onClick={() => void enableSavedPrompt(page, prompt.id)} />
                  <IconButton icon="trash" title="删除" danger onClick={() => void deletePrompt(page, prompt)} />
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
