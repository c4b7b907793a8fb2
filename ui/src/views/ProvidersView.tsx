import { useCallback, useRef } from "react";
import type { ProviderRecord } from "../operations";
import { usePage } from "../store/page";
import { editSavedProvider } from "../store/providers";
import { ProviderFormPanel } from "./providers/ProviderFormPanel";
import { ProviderListPanel } from "./providers/ProviderListPanel";
import { RuntimeStrip } from "./providers/RuntimeStrip";

export function ProvidersView() {
  const page = usePage();
  const formPanel = useRef<HTMLElement>(null);
  // Stable, so the list's memoised rows aren't drawn again for it.
  const editRecord = useCallback(
    (record: ProviderRecord) => {
      editSavedProvider(page, record);
      formPanel.current?.scrollIntoView({ block: "start", behavior: "smooth" });
      formPanel.current?.querySelector<HTMLInputElement>("input[name=providerName]")?.focus({ preventScroll: true });
    },
    [page],
  );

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
