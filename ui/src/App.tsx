import { useEffect, useState } from "react";
import { Frame as FrameChrome } from "./components/Frame";
import { NAV_ITEMS, type UploadKind, type ViewId } from "./frame";
import { Page, PageContext, usePage, usePageState } from "./store/page";
import { startPage } from "./store/refresh";
import { UPLOAD_ACCEPT } from "./store/uploads";
import { BackupsView } from "./views/BackupsView";
import { OverviewView } from "./views/OverviewView";
import { PromptsView } from "./views/PromptsView";
import { ProvidersView } from "./views/ProvidersView";
import { SessionsView } from "./views/SessionsView";
import { SettingsView } from "./views/SettingsView";
import { SkillsView } from "./views/SkillsView";
import { TomlView } from "./views/TomlView";

export default function App() {
  const [page] = useState(() => new Page({ confirm: (text) => window.confirm(text) }));

  useEffect(() => {
    let live = true;
    void startPage(page, () => live);
    return () => {
      live = false;
    };
  }, [page]);

  return (
    <PageContext.Provider value={page}>
      <Shell />
    </PageContext.Provider>
  );
}

function Shell() {
  const ready = usePageState((state) => state.ready);
  const view = usePageState((state) => state.view);
  // Until the first refresh has answered, the static frame of index.html stands in for this one.
  if (!ready) return null;
  const current = NAV_ITEMS.find((item) => item.id === view) ?? NAV_ITEMS[0];
  return (
    <FrameChrome current={current}>
      <CurrentView id={current.id} />
      <UploadPickers />
    </FrameChrome>
  );
}

function CurrentView({ id }: { id: ViewId }) {
  switch (id) {
    case "overview":
      return <OverviewView />;
    case "providers":
      return <ProvidersView />;
    case "sessions":
      return <SessionsView />;
    case "skills":
      return <SkillsView />;
    case "prompts":
      return <PromptsView />;
    case "backups":
      return <BackupsView />;
    case "toml":
      return <TomlView />;
    case "settings":
      return <SettingsView />;
  }
}

function UploadPickers() {
  const { uploads } = usePage();
  return (Object.keys(UPLOAD_ACCEPT) as UploadKind[]).map((kind) => (
    <input
      key={kind}
      ref={(element) => uploads.attach(kind, element)}
      type="file"
      hidden
      accept={UPLOAD_ACCEPT[kind]}
      data-picker={kind}
      onChange={(event) => uploads.picked(kind, event.currentTarget)}
    />
  ));
}
