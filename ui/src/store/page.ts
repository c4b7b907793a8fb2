// The page's state in one store, with the services every action shares: the busy keys, the toast, the
// Codex home the core is asked about, the yes/no dialog and the file pickers.
import { createContext, useContext, useSyncExternalStore } from "react";
import { takeInterruptedChanges } from "../core";
import type { Toast } from "../components/Toast";
import type { UploadKind, ViewId } from "../frame";
import { BusyKeys } from "../lib/busy";
import { EMPTY_DRAFT, type TomlDraft } from "../lib/tomlDraft";
import {
  EMPTY_PROMPT,
  EMPTY_PROVIDER,
  type AboutInfo,
  type BackupRecord,
  type BuiltinPromptStatus,
  type CodexState,
  type ConfigArgs,
  type PromptForm,
  type ProviderForm,
  type ProviderRecord,
  type RuntimeSettings,
  type SavedPrompt,
  type SessionRecord,
  type SkillsMcpState,
  type StartupDiagnostics,
  type UpdateCheckResult,
} from "../operations";
import { Store } from "./store";
import { Uploads, type SendUpload } from "./uploads";

export interface PageState {
  view: ViewId;
  // Until the first refresh has answered, the static frame of index.html stands in for the page's own.
  ready: boolean;
  // Some read has been answered: only then does the sidebar say the core is connected.
  coreAnswered: boolean;
  codexHome: string;
  busy: ReadonlySet<string>;
  toast: Toast | null;
  codexState: CodexState | null;
  diagnostics: StartupDiagnostics | null;
  providers: ProviderRecord[];
  providerForm: ProviderForm;
  runtime: RuntimeSettings | null;
  prompts: SavedPrompt[];
  promptForm: PromptForm;
  builtins: BuiltinPromptStatus[];
  skillsState: SkillsMcpState;
  skillRepository: string;
  skillBranch: string;
  sessions: SessionRecord[];
  sessionErrors: string[];
  selectedSessions: ReadonlySet<string>;
  // Of the scan shown: the Codex home field as it was sent (the ids belong to that home), how many
  // threads there are (the list may hold fewer), and what the marks compare with.
  sessionScan: { home: string; total: number; targetProvider: string } | null;
  sessionSearch: string;
  targetProvider: string;
  mismatchOnly: boolean;
  backups: BackupRecord[];
  // The field's text while it is edited; a number as the core last answered it.
  backupLimit: number | string;
  tomlDraft: TomlDraft;
  about: AboutInfo | null;
  lastUpdateCheck: UpdateCheckResult | null;
}

export const INITIAL_STATE: PageState = {
  view: "overview",
  ready: false,
  coreAnswered: false,
  codexHome: "",
  busy: new Set(),
  toast: null,
  codexState: null,
  diagnostics: null,
  providers: [],
  providerForm: EMPTY_PROVIDER,
  runtime: null,
  prompts: [],
  promptForm: EMPTY_PROMPT,
  builtins: [],
  skillsState: { skills: [], mcpServers: [], mcpServersProblem: null },
  skillRepository: "",
  skillBranch: "main",
  sessions: [],
  sessionErrors: [],
  selectedSessions: new Set(),
  sessionScan: null,
  sessionSearch: "",
  targetProvider: "",
  mismatchOnly: false,
  backups: [],
  backupLimit: 20,
  tomlDraft: EMPTY_DRAFT,
  about: null,
  lastUpdateCheck: null,
};

export interface PageServices {
  // The platform's yes/no dialog; true only on yes.
  confirm(text: string): boolean;
}

export class Page extends Store<PageState> {
  private toastSerial = 0;
  private readonly busyKeys = new BusyKeys(
    (busy) => this.set({ busy }),
    (text) => this.showToast(text, true),
  );
  readonly uploads = new Uploads((key, action) => this.runBusy(key, action));

  constructor(
    private readonly services: PageServices,
    initial: PageState = INITIAL_STATE,
  ) {
    super(initial);
  }

  // Read at the moment of the call, so an action started right after a refresh filled the field
  // already carries the new path.
  configArgs(): ConfigArgs {
    const dir = this.get().codexHome.trim();
    return dir ? { configDir: dir } : {};
  }

  // Runs the action unless its key is busy; a failure becomes an error toast.
  async runBusy<T>(key: string, action: () => Promise<T>): Promise<T | undefined> {
    try {
      return await this.busyKeys.run(key, action);
    } finally {
      this.showInterruptedChanges();
    }
  }

  // `notes`: what the action's answer says the core did besides what was asked (a credential it kept from
  // a host it wasn't made for): the toast is then a warning, never a green "done".
  showToast(message: string, error = false, notes: readonly string[] = []): void {
    this.putToast(message, error, notes);
  }

  // Shown on their own when no toast of the read or action that carried them came.
  showInterruptedChanges(): void {
    this.putToast("", false, []);
  }

  // What an answer said settling an interrupted change kept goes with the next toast, as an error.
  private putToast(message: string, error: boolean, notes: readonly string[]): void {
    const kept = takeInterruptedChanges();
    const parts = [message, ...notes, ...kept].filter((part) => part !== "");
    if (parts.length === 0) return;
    this.toastSerial += 1;
    const failed = error || kept.length > 0;
    const warning = !failed && notes.length > 0;
    this.set({ toast: { message: parts.join(" · "), error: failed, warning, serial: this.toastSerial } });
  }

  // Only the toast that timed out leaves; a newer one keeps its own time.
  readonly expireToast = (serial: number): void =>
    this.set((state) => (state.toast?.serial === serial ? { toast: null } : {}));

  confirm(text: string): boolean {
    return this.services.confirm(text);
  }

  // Opens the picker; the chosen file is size-checked and sent as base64 under the busy key.
  upload(kind: UploadKind, busyKey: string, send: SendUpload): void {
    this.uploads.open(kind, busyKey, send);
  }

  goTo(view: ViewId): void {
    this.set({ view });
  }
}

export const PageContext = createContext<Page | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error("the page's store is missing above this component");
  return page;
}

// The selector must return a value held in the state (or a primitive): a new object on every call
// would redraw without end.
export function usePageState<T>(select: (state: PageState) => T): T {
  const page = usePage();
  return useSyncExternalStore(page.subscribe, () => select(page.get()));
}

export const useBusy = (key: string): boolean => usePageState((state) => state.busy.has(key));
