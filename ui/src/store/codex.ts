// What the last read found of the Codex home: its state and the start-up checks.
import { usePageState } from "./page";

export const useCodexState = () => usePageState((state) => state.codexState);
export const useDiagnostics = () => usePageState((state) => state.diagnostics);
