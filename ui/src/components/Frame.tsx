import { useEffect, useState, type ReactNode } from "react";
import { NAV_ITEMS, type NavItem, type ViewId } from "../frame";
import { useBusy, usePage, usePageState } from "../store/page";
import { refreshWithToast } from "../store/refresh";
import { Icon, type IconName } from "./Icon";
import { ToastDock } from "./Toast";

const NAV_ICONS: Record<ViewId, IconName> = {
  overview: "gauge",
  providers: "server",
  sessions: "database",
  skills: "blocks",
  prompts: "book",
  backups: "archive",
  toml: "code",
  settings: "gear",
};

// The sidebar's labels are hidden at this width and below; only then do its buttons need tooltips.
const RAIL_QUERY = "(max-width: 900px)";

function useRail(): boolean {
  const [rail, setRail] = useState(() => window.matchMedia(RAIL_QUERY).matches);
  useEffect(() => {
    const query = window.matchMedia(RAIL_QUERY);
    const changed = () => setRail(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return rail;
}

export function Frame({ current, children }: { current: NavItem; children: ReactNode }) {
  const page = usePage();
  const codexHome = usePageState((state) => state.codexHome);
  const toast = usePageState((state) => state.toast);
  const coreAnswered = usePageState((state) => state.coreAnswered);
  const refreshing = useBusy("refresh");
  const refresh = () => void refreshWithToast(page);
  const rail = useRail();
  return (
    <div className="app">
      <aside className="sidebar">
        <div className="brand">
          <span className="brand-mark">
            <Icon name="sparkles" size={20} />
          </span>
          <div className="brand-text">
            <strong>Harborlite</strong>
            <span>SWITCH · PROMPT · CONFIG</span>
          </div>
        </div>
        <nav className="nav" aria-label="主导航">
          {NAV_ITEMS.map((item) => (
            <button
              key={item.id}
              type="button"
              className={item.id === current.id ? "nav-item active" : "nav-item"}
              aria-current={item.id === current.id ? "page" : undefined}
              title={rail ? item.label : undefined}
              onClick={() => page.goTo(item.id)}
            >
              <Icon name={NAV_ICONS[item.id]} size={18} />
              <span className="nav-label">{item.label}</span>
              {item.id === current.id && (
                <span className="nav-chevron">
                  <Icon name="chevron" size={14} />
                </span>
              )}
            </button>
          ))}
        </nav>
        <div className="core-status">
          <span className={coreAnswered ? "dot" : "dot off"} />
          <div className="core-status-text">
            <span>{coreAnswered ? "本地核心已连接" : "本地核心未响应"}</span>
            <small>C++ core · WebKitGTK</small>
          </div>
        </div>
      </aside>
      <div className="workspace">
        <header className="topbar">
          <div>
            <p className="kicker">{current.kicker}</p>
            <h1>{current.label}</h1>
          </div>
          <div className="topbar-tools">
            <label className="home-field">
              <span>CODEX_HOME</span>
              <input
                value={codexHome}
                spellCheck={false}
                onChange={(event) => page.set({ codexHome: event.target.value })}
                // Enter applies the path as leaving the field does (and leaves it, so it applies once).
                onKeyDown={(event) => {
                  if (event.key === "Enter") event.currentTarget.blur();
                }}
                onBlur={refresh}
              />
            </label>
            <button type="button" className="button secondary" onClick={refresh}>
              <Icon name="refresh" spin={refreshing} />
              刷新
            </button>
          </div>
        </header>
        <div className="workspace-scroll">
          <main className="view">{children}</main>
        </div>
        <ToastDock toast={toast} expire={page.expireToast} />
      </div>
    </div>
  );
}
