import type { FormEvent, Ref } from "react";
import { Icon } from "../../components/Icon";
import { PanelHead } from "../../components/common";
import {
  REASONING_EFFORT,
  WIRE_API,
  type ProviderForm,
  type ReasoningEffort,
  type WireApi,
} from "../../operations";
import { useBusy, usePage } from "../../store/page";
import {
  clearProviderForm,
  editProviderForm,
  saveProvider,
  testProviderConnection,
  useProviderForm,
} from "../../store/providers";

// The wire APIs the form shows but does not offer: Codex refuses to load a config.toml with them, so
// every switch to such a provider is refused. A record that has one still shows it.
const REFUSED_WIRE_API: Partial<Record<WireApi, string>> = {
  chat: "Codex 已不再支持 chat 协议，切换会被拒绝",
};

// Only this component reads the form's draft, so a keystroke redraws the form and not the list.
export function ProviderFormPanel({ panelRef }: { panelRef: Ref<HTMLElement> }) {
  const page = usePage();
  const form = useProviderForm();
  const saving = useBusy("save-provider");
  // A stored key that can't be opened is no key: the form asks for it again.
  const keyUnusable = typeof form.apiKeyError === "string" && form.apiKeyError !== "";
  const edit = (changes: Partial<ProviderForm>) => editProviderForm(page, changes);

  // The browser's own form check (required fields, an absolute URL) runs before this is called.
  const save = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const formElement = event.currentTarget;
    // A reset clears the browser's "the user touched this" mark, so the emptied required fields of a
    // saved form don't show as errors.
    void saveProvider(page, () => formElement.reset());
  };

  return (
    <section className="panel" ref={panelRef}>
      <PanelHead eyebrow="PROVIDER FORM" title={form.editedId !== undefined ? "编辑 Provider" : "新增 Provider"}>
        <button type="button" className="button secondary compact" onClick={() => clearProviderForm(page)}>
          <Icon name="plus" />
          新建
        </button>
      </PanelHead>
      <form className="form-grid" onSubmit={save} aria-label="Provider">
        <label className="field">
          <span>ID</span>
          <input className="mono" value={form.id} onChange={(e) => edit({ id: e.target.value })} />
        </label>
        <label className="field">
          <span>名称</span>
          <input
            required
            name="providerName"
            value={form.providerName}
            onChange={(e) => edit({ providerName: e.target.value })}
          />
        </label>
        <label className="field wide">
          <span>Base URL</span>
          <input
            required
            type="url"
            className="mono"
            value={form.baseUrl}
            onChange={(e) => edit({ baseUrl: e.target.value })}
          />
        </label>
        <label className="field">
          <span>模型</span>
          <input required className="mono" value={form.model} onChange={(e) => edit({ model: e.target.value })} />
        </label>
        <label className="field">
          <span>推理强度</span>
          <select value={form.reasoningEffort} onChange={(e) => edit({ reasoningEffort: e.target.value as ReasoningEffort })}>
            {REASONING_EFFORT.map((effort) => (
              <option key={effort} value={effort}>
                {effort}
              </option>
            ))}
          </select>
        </label>
        <label className="field wide">
          <span>API Key</span>
          <input
            type="password"
            className="mono"
            autoComplete="off"
            value={form.apiKey}
            required={keyUnusable}
            aria-invalid={keyUnusable && form.apiKey === ""}
            placeholder={keyUnusable ? "已保存的密钥不可用，请重新输入" : form.hasApiKey ? "已保存，留空保持不变" : "sk-..."}
            onChange={(e) => edit({ apiKey: e.target.value })}
          />
          {keyUnusable && (
            <span className="error-text" data-testid="key-unusable">
              已保存的密钥无法读取：{String(form.apiKeyError)}
            </span>
          )}
        </label>
        <label className="field">
          <span>协议</span>
          <select value={form.wireApi} onChange={(e) => edit({ wireApi: e.target.value as WireApi })}>
            {WIRE_API.map((wireApi) => (
              <option key={wireApi} value={wireApi} disabled={wireApi in REFUSED_WIRE_API} title={REFUSED_WIRE_API[wireApi]}>
                {wireApi[0].toUpperCase() + wireApi.slice(1)}
                {wireApi in REFUSED_WIRE_API && `（${REFUSED_WIRE_API[wireApi]}）`}
              </option>
            ))}
          </select>
        </label>
        <label className="check-field">
          <input
            type="checkbox"
            checked={form.requiresOpenaiAuth}
            onChange={(e) => edit({ requiresOpenaiAuth: e.target.checked })}
          />
          <span>OpenAI Auth</span>
        </label>
        {!form.requiresOpenaiAuth && (
          <p className="muted small wide">关闭 OpenAI Auth 时，Codex 不发送 Authorization 头，API Key 不会被使用。</p>
        )}
        <div className="button-row wide">
          <button type="submit" className="button primary" disabled={saving}>
            <Icon name="save" />
            保存 Provider
          </button>
          <button type="button" className="button secondary" onClick={() => void testProviderConnection(page)}>
            <Icon name="refresh" />
            连接测试
          </button>
        </div>
      </form>
    </section>
  );
}
