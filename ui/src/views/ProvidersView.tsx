import { useRef, type FormEvent } from "react";
import { Icon } from "../components/Icon";
import { Empty, IconButton, PanelHead, Pill } from "../components/common";
import {
  REASONING_EFFORT,
  WIRE_API,
  type ProviderForm,
  type ProviderRecord,
  type ReasoningEffort,
  type RuntimeSettings,
  type WireApi,
} from "../operations";
import { useBusy, usePage } from "../store/page";
import {
  clearProviderForm,
  deleteProvider,
  dismissProviderNotice,
  editProviderForm,
  editSavedProvider,
  exportProviders,
  importProviders,
  importQuayline,
  saveProvider,
  switchProvider,
  testProviderConnection,
  useProviderForm,
  useProviderNotice,
  useProviders,
} from "../store/providers";
import { editRuntime, launchCodex, saveRuntime, stopCodex, useRuntime } from "../store/runtime";
import { useDiagnostics } from "../store/codex";

// 删除's label: a row only config.toml defines says why it has nothing to delete (the library holds
// nothing of it); the active one is simply off.
function deleteTitle(record: ProviderRecord): string {
  return record.source === "config" ? "删除：仅在 config.toml 中定义，Provider 库中没有可删除的条目" : "删除";
}

// The wire APIs the form shows but does not offer: Codex refuses to load a config.toml with them, so
// every switch to such a provider is refused. A record that has one still shows it.
const REFUSED_WIRE_API: Partial<Record<WireApi, string>> = {
  chat: "Codex 已不再支持 chat 协议，切换会被拒绝",
};

export function ProvidersView() {
  const page = usePage();
  const providers = useProviders();
  const form = useProviderForm();
  const notice = useProviderNotice();
  const runtime = useRuntime();
  const saving = useBusy("save-provider");
  const formPanel = useRef<HTMLElement>(null);
  // Providers that came from Tidewell without their key (it sealed them itself) and still have none;
  // a key typed since is seen at once, before the diagnostics are asked again.
  const keylessIds = useDiagnostics()?.checks.find((check) => check.id === "tidewell")?.providers ?? [];
  const keyless = providers.filter(
    (record) => record.source !== "config" && keylessIds.includes(record.id) && !record.hasApiKey,
  );
  // A stored key that can't be opened is no key: the form asks for it again.
  const keyUnusable = typeof form.apiKeyError === "string" && form.apiKeyError !== "";
  const edit = (changes: Partial<ProviderForm>) => editProviderForm(page, changes);
  const changeRuntime = (changes: Partial<RuntimeSettings>) => editRuntime(page, changes);

  // The browser's own form check (required fields, an absolute URL) runs before this is called.
  const save = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const formElement = event.currentTarget;
    // A reset clears the browser's "the user touched this" mark, so the emptied required fields of a
    // saved form don't show as errors.
    void saveProvider(page, () => formElement.reset());
  };
  const editRecord = (record: ProviderRecord) => {
    editSavedProvider(page, record);
    formPanel.current?.scrollIntoView({ block: "start", behavior: "smooth" });
    formPanel.current?.querySelector<HTMLInputElement>("input[name=providerName]")?.focus({ preventScroll: true });
  };

  return (
    <div className="view-stack">
      {runtime && (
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
      )}

      <div className="two-panels">
        <section className="panel" ref={formPanel}>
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

        <section className="panel">
          <PanelHead eyebrow="PROVIDERS" title="配置列表" count={providers.length}>
            <button type="button" className="button secondary compact" onClick={() => importProviders(page)}>
              <Icon name="upload" />
              导入
            </button>
            <button type="button" className="button secondary compact" onClick={() => void exportProviders(page)}>
              <Icon name="download" />
              导出
            </button>
            <button type="button" className="button secondary compact" onClick={() => importQuayline(page)}>
              <Icon name="database" />
              Quayline
            </button>
          </PanelHead>
          {notice.length > 0 && (
            <div className="notice" role="note" data-testid="provider-notice">
              <Icon name="alert" />
              <span className="notice-text">
                {notice.map((line) => (
                  <span key={line} className="notice-line">
                    {line}
                  </span>
                ))}
              </span>
              <IconButton icon="check" title="知道了" onClick={() => dismissProviderNotice(page)} />
            </div>
          )}
          {keyless.length > 0 && (
            <div className="notice" role="status" data-testid="tidewell-keyless">
              <Icon name="alert" />
              <span>
                以下 Provider 从 Tidewell 迁移而来，但其 API Key 由 Tidewell 自行加密，无法在本系统上读取，请点「编辑」重新输入：
                {keyless.map((record) => `${record.providerName}（${record.id}）`).join("、")}
              </span>
            </div>
          )}
          {providers.length === 0 ? (
            <Empty>暂无 Provider</Empty>
          ) : (
            <ul className="list">
              {providers.map((record) => {
                const wireApi = record.unknownWireApi === undefined ? record.wireApi : `未知协议 ${record.unknownWireApi}`;
                const details = [record.model, record.reasoningEffort, wireApi].join(" · ");
                return (
                <li
                  key={`${record.source}:${record.id}`}
                  className={record.active ? "list-row active" : "list-row"}
                  data-provider={record.id}
                  data-source={record.source}
                >
                  <span className="row-icon">
                    <Icon name="server" />
                  </span>
                  <div className="row-main">
                    <div className="row-title">
                      <strong className="ellipsis" title={record.providerName}>
                        {record.providerName}
                      </strong>
                      {record.active && <Pill ok>当前</Pill>}
                      {keyless.includes(record) && <Pill ok={false}>需重新输入密钥</Pill>}
                      {record.apiKeyError && (
                        <span title={String(record.apiKeyError)}>
                          <Pill ok={false}>密钥不可用</Pill>
                        </span>
                      )}
                      <span className="tag">{record.source}</span>
                    </div>
                    <div className="mono muted ellipsis" title={record.baseUrl}>
                      {record.baseUrl}
                    </div>
                    <div className="muted small ellipsis" title={details}>
                      {details}
                    </div>
                    {record.apiKeyError && (
                      <div className="error-text small ellipsis" title={String(record.apiKeyError)}>
                        {String(record.apiKeyError)}
                      </div>
                    )}
                  </div>
                  <div className="row-buttons">
                    <IconButton icon="edit" title="编辑" onClick={() => editRecord(record)} />
                    <IconButton
                      icon="swap"
                      title={record.notSwitchableReason ?? "切换"}
                      disabled={record.notSwitchableReason !== undefined}
                      onClick={() => void switchProvider(page, record, false)}
                    />
                    <IconButton
                      icon="play"
                      title={record.notSwitchableReason ?? "切换并启动"}
                      disabled={record.notSwitchableReason !== undefined}
                      onClick={() => void switchProvider(page, record, true)}
                    />
                    <IconButton
                      icon="trash"
                      title={deleteTitle(record)}
                      danger
                      disabled={record.active || record.source === "config"}
                      onClick={() => void deleteProvider(page, record)}
                    />
                  </div>
                </li>
                );
              })}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
