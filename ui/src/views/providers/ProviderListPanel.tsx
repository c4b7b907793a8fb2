import { memo } from "react";
import { Icon } from "../../components/Icon";
import { Empty, IconButton, PanelHead, Pill } from "../../components/common";
import { WindowedList } from "../../components/WindowedList";
import type { ProviderRecord } from "../../operations";
import { usePage, type Page } from "../../store/page";
import {
  deleteProvider,
  dismissProviderNotice,
  exportProviders,
  importProviders,
  importQuayline,
  switchProvider,
  useProviderNotice,
  useProviders,
} from "../../store/providers";
import { useDiagnostics } from "../../store/codex";

// 删除's label: a row only config.toml defines says why it has nothing to delete (the library holds
// nothing of it); the active one is simply off.
function deleteTitle(record: ProviderRecord): string {
  return record.source === "config" ? "删除：仅在 config.toml 中定义，Provider 库中没有可删除的条目" : "删除";
}

const providerKey = (record: ProviderRecord) => `${record.source}:${record.id}`;

interface ProviderRowProps {
  record: ProviderRecord;
  keyless: boolean;
  page: Page;
  onEdit: (record: ProviderRecord) => void;
}

// Drawn again only when its own record changes: a refresh that keeps a record's object keeps its row.
const ProviderRow = memo(function ProviderRow({ record, keyless, page, onEdit }: ProviderRowProps) {
  const wireApi = record.unknownWireApi === undefined ? record.wireApi : `未知协议 ${record.unknownWireApi}`;
  const details = [record.model, record.reasoningEffort, wireApi].join(" · ");
  return (
    <li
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
          {keyless && <Pill ok={false}>需重新输入密钥</Pill>}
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
        <IconButton icon="edit" title="编辑" onClick={() => onEdit(record)} />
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
});

export function ProviderListPanel({ onEdit }: { onEdit: (record: ProviderRecord) => void }) {
  const page = usePage();
  const providers = useProviders();
  const notice = useProviderNotice();
  // Providers that came from Tidewell without their key (it sealed them itself) and still have none;
  // a key typed since is seen at once, before the diagnostics are asked again.
  const keylessIds = useDiagnostics()?.checks.find((check) => check.id === "tidewell")?.providers ?? [];
  const keyless = providers.filter(
    (record) => record.source !== "config" && keylessIds.includes(record.id) && !record.hasApiKey,
  );
  const keylessSet = new Set(keyless);

  return (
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
        <WindowedList
          className="list"
          items={providers}
          itemKey={providerKey}
          estimate={94}
          renderRow={(record) => <ProviderRow record={record} keyless={keylessSet.has(record)} page={page} onEdit={onEdit} />}
        />
      )}
    </section>
  );
}
