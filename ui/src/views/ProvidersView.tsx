import { useRef } from "react";
import type { ProviderRecord } from "../operations";
import { usePage } from "../store/page";
import { editSavedProvider } from "../store/providers";
import { ProviderFormPanel } from "./providers/ProviderFormPanel";
import { ProviderListPanel } from "./providers/ProviderListPanel";
import { RuntimeStrip } from "./providers/RuntimeStrip";

export function ProvidersView() {
  const page = usePage();
  const formPanel = useRef<HTMLElement>(null);
  const editRecord = (record: ProviderRecord) => {
    editSavedProvider(page, record);
    formPanel.current?.scrollIntoView({ block: "start", behavior: "smooth" });
    formPanel.current?.querySelector<HTMLInputElement>("input[name=providerName]")?.focus({ preventScroll: true });
  };

  return (
    <div className="view-stack">
      <RuntimeStrip />
      <div className="two-panels">
        <ProviderFormPanel panelRef={formPanel} />
        <ProviderListPanel onEdit={editRecord} />
      </div>
    </div>
  );
}
