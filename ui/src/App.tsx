import { useEffect, useState } from "react";
import { invokeOperation } from "./core";

type Loaded<T> = { kind: "loading" } | { kind: "ok"; value: T } | { kind: "error"; text: string };

// Text from the core is only ever rendered as text nodes, never as HTML.
export function errorText(value: unknown): string {
  return value instanceof Error ? value.message : String(value);
}

export default function App() {
  const [codexState, setCodexState] = useState<Loaded<unknown>>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    invokeOperation("get_codex_state", {})
      .then((value) => live && setCodexState({ kind: "ok", value }))
      .catch((error: unknown) => live && setCodexState({ kind: "error", text: errorText(error) }));
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="app">
      <header className="brand">
        <div className="brand-mark" aria-hidden="true">✦</div>
        <div>
          <h1>Harborlite</h1>
          <p className="tagline">SWITCH · PROMPT · CONFIG</p>
        </div>
      </header>
      <main className="panel">
        <p className="kicker">CODEX STATE</p>
        <h2>Codex 状态</h2>
        {codexState.kind === "loading" && <p className="muted">正在读取…</p>}
        {codexState.kind === "error" && (
          <div className="notice notice-error" role="alert" data-testid="codex-state-error">
            {codexState.text}
          </div>
        )}
        {codexState.kind === "ok" && (
          <pre className="state" data-testid="codex-state">
            {JSON.stringify(codexState.value, null, 2)}
          </pre>
        )}
      </main>
    </div>
  );
}
