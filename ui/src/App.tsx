import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Frame as FrameChrome } from "./components/Frame";
import type { Toast } from "./components/Toast";
import { NAV_ITEMS, type Frame, type UploadKind, type ViewId } from "./frame";
import { BusyKeys } from "./lib/busy";
import { errorText } from "./lib/errors";
import { readEverything, refreshFailureText } from "./lib/refresh";
import { EMPTY_DRAFT, fileRead, type TomlDraft } from "./lib/tomlDraft";
import { checkUploadSize, toBase64 } from "./lib/upload";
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
} from "./operations";
import { BackupsView } from "./views/BackupsView";
import { OverviewView } from "./views/OverviewView";
import { PromptsView } from "./views/PromptsView";
import { ProvidersView } from "./views/ProvidersView";
import { SessionsView } from "./views/SessionsView";
import { SettingsView } from "./views/SettingsView";
import { SkillsView } from "./views/SkillsView";
import { TomlView } from "./views/TomlView";

// WebKitGTK's file chooser filters by the MIME types alone (it ignores extensions); GTK matches them
// by name or, for a SQLite file named .db, by its content.
const UPLOAD_ACCEPT: Record<UploadKind, string> = {
  providers: ".json,application/json",
  quayline: ".db,.sqlite,.sqlite3,application/vnd.sqlite3,application/x-sqlite3",
  zip: ".zip,application/zip",
};

type PendingUpload = { busyKey: string; send: (bytes: string, file: File) => Promise<void> };

export default function App() {
  const [view, setView] = useState<ViewId>("overview");
  const [codexHome, setCodexHome] = useState("");
  const [providers, setProviders] = useState<ProviderRecord[]>([]);
  const [providerForm, setProviderForm] = useState<ProviderForm>(EMPTY_PROVIDER);
  const [runtime, setRuntime] = useState<RuntimeSettings | null>(null);
  const [prompts, setPrompts] = useState<SavedPrompt[]>([]);
  const [promptForm, setPromptForm] = useState<PromptForm>(EMPTY_PROMPT);
  const [builtins, setBuiltins] = useState<BuiltinPromptStatus[]>([]);
  const [skillsState, setSkillsState] = useState<SkillsMcpState>({ skills: [], mcpServers: [] });
  const [sessions, setSessions] = useState<SessionRecord[]>([]);
  const [sessionErrors, setSessionErrors] = useState<string[]>([]);
  const [selectedSessions, setSelectedSessions] = useState<ReadonlySet<string>>(new Set());
  const [sessionSearch, setSessionSearch] = useState("");
  const [targetProvider, setTargetProvider] = useState("");
  const [mismatchOnly, setMismatchOnly] = useState(false);
  const [backups, setBackups] = useState<BackupRecord[]>([]);
  const [backupLimit, setBackupLimit] = useState<number | string>(20);
  const [codexState, setCodexState] = useState<CodexState | null>(null);
  const [tomlDraft, setTomlDraft] = useState<TomlDraft>(EMPTY_DRAFT);
  const [about, setAbout] = useState<AboutInfo | null>(null);
  const [diagnostics, setDiagnostics] = useState<StartupDiagnostics | null>(null);
  const [skillRepository, setSkillRepository] = useState("");
  const [skillBranch, setSkillBranch] = useState("main");
  const [lastUpdateCheck, setLastUpdateCheck] = useState<UpdateCheckResult | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [toast, setToast] = useState<Toast | null>(null);
  const [ready, setReady] = useState(false);

  // Callbacks read the field through a ref, so an action started right after a refresh filled the field
  // already carries the new path.
  const codexHomeRef = useRef(codexHome);
  codexHomeRef.current = codexHome;

  // Every toast gets a new serial, so the same text twice is still a new toast with its own time.
  const toastSerial = useRef(0);
  const showToast = useCallback((message: string, error = false) => {
    toastSerial.current += 1;
    setToast({ message, error, serial: toastSerial.current });
  }, []);

  // Only the toast that timed out leaves; a newer one keeps its own time.
  const expireToast = useCallback((serial: number) => setToast((shown) => (shown?.serial === serial ? null : shown)), []);

  const busyKeys = useMemo(() => new BusyKeys(setBusy, (text) => showToast(text, true)), [showToast]);
  const runBusy = useCallback(<T,>(key: string, action: () => Promise<T>) => busyKeys.run(key, action), [busyKeys]);

  const configArgs = useCallback((): ConfigArgs => {
    const dir = codexHomeRef.current.trim();
    return dir ? { configDir: dir } : {};
  }, []);

  const refreshAll = useCallback(async () => {
    const { answers, failed } = await readEverything(configArgs());
    if (answers.providers) setProviders(answers.providers);
    if (answers.prompts) setPrompts(answers.prompts);
    if (answers.builtins) setBuiltins(answers.builtins);
    if (answers.skillsState) setSkillsState(answers.skillsState);
    if (answers.backups) setBackups(answers.backups);
    const state = answers.codexState;
    if (state) {
      setCodexState(state);
      // An unedited TOML editor follows the file; an edited one keeps its text and learns what changed.
      setTomlDraft((draft) => fileRead(draft, state.codexDir, state.configText ?? ""));
      if (codexHomeRef.current === "" && state.codexDir) {
        codexHomeRef.current = state.codexDir;
        setCodexHome(state.codexDir);
      }
    }
    if (answers.runtime) setRuntime(answers.runtime);
    if (answers.about) {
      setAbout(answers.about);
      if (typeof answers.about.backupLimit === "number") setBackupLimit(answers.about.backupLimit);
    }
    if (answers.diagnostics) setDiagnostics(answers.diagnostics);
    const failure = refreshFailureText(failed);
    if (failure) throw new Error(failure);
  }, [configArgs]);

  const refreshAction = useCallback(
    () =>
      runBusy("refresh", async () => {
        await refreshAll();
        showToast("数据已刷新");
      }),
    [runBusy, refreshAll, showToast],
  );

  useEffect(() => {
    let live = true;
    refreshAll()
      .catch((error: unknown) => live && showToast(errorText(error), true))
      .finally(() => live && setReady(true));
    return () => {
      live = false;
    };
    // Once, at start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The window's shell reports where a saved file went; a browser saves it in its download folder.
  useEffect(() => {
    const saved = (event: Event) => showToast(`已导出到 ${String((event as CustomEvent).detail)}`);
    window.addEventListener("harborlite-download-saved", saved);
    return () => window.removeEventListener("harborlite-download-saved", saved);
  }, [showToast]);

  const pickers = useRef<Record<UploadKind, HTMLInputElement | null>>({ providers: null, quayline: null, zip: null });
  const pending = useRef<Partial<Record<UploadKind, PendingUpload>>>({});

  const upload = useCallback((kind: UploadKind, busyKey: string, send: PendingUpload["send"]) => {
    pending.current[kind] = { busyKey, send };
    pickers.current[kind]?.click();
  }, []);

  const picked = (kind: UploadKind, input: HTMLInputElement) => {
    const file = input.files?.[0];
    // Reset at once, so picking the same file again fires again.
    input.value = "";
    const job = pending.current[kind];
    if (!file || !job) return;
    void runBusy(job.busyKey, async () => {
      checkUploadSize(file);
      const bytes = toBase64(new Uint8Array(await file.arrayBuffer()));
      await job.send(bytes, file);
    });
  };

  const frame: Frame = {
    configArgs,
    busy,
    runBusy,
    showToast,
    refreshAll,
    confirm: (text) => window.confirm(text),
    upload,
    goTo: setView,
  };

  // Until the first refresh has answered, the static frame of index.html stands in for this one.
  if (!ready) return null;

  const current = NAV_ITEMS.find((item) => item.id === view) ?? NAV_ITEMS[0];
  let body;
  switch (current.id) {
    case "overview":
      body = (
        <OverviewView
          frame={frame}
          providers={providers}
          codexState={codexState}
          runtime={runtime}
          skillsState={skillsState}
          backups={backups}
          diagnostics={diagnostics}
        />
      );
      break;
    case "providers":
      body = (
        <ProvidersView
          frame={frame}
          providers={providers}
          setProviders={setProviders}
          form={providerForm}
          setForm={setProviderForm}
          runtime={runtime}
          setRuntime={setRuntime}
          setSkillsState={setSkillsState}
        />
      );
      break;
    case "sessions":
      body = (
        <SessionsView
          frame={frame}
          sessions={sessions}
          setSessions={setSessions}
          errors={sessionErrors}
          setErrors={setSessionErrors}
          selected={selectedSessions}
          setSelected={setSelectedSessions}
          search={sessionSearch}
          setSearch={setSessionSearch}
          target={targetProvider}
          setTarget={setTargetProvider}
          mismatchOnly={mismatchOnly}
          setMismatchOnly={setMismatchOnly}
          configuredProvider={codexState?.modelProvider ?? null}
        />
      );
      break;
    case "skills":
      body = (
        <SkillsView
          frame={frame}
          state={skillsState}
          setState={setSkillsState}
          repository={skillRepository}
          setRepository={setSkillRepository}
          branch={skillBranch}
          setBranch={setSkillBranch}
        />
      );
      break;
    case "prompts":
      body = (
        <PromptsView
          frame={frame}
          prompts={prompts}
          setPrompts={setPrompts}
          form={promptForm}
          setForm={setPromptForm}
          builtins={builtins}
          setBuiltins={setBuiltins}
        />
      );
      break;
    case "backups":
      body = (
        <BackupsView
          frame={frame}
          backups={backups}
          setBackups={setBackups}
          limit={backupLimit}
          setLimit={setBackupLimit}
        />
      );
      break;
    case "toml":
      body = <TomlView frame={frame} draft={tomlDraft} setDraft={setTomlDraft} />;
      break;
    case "settings":
      body = <SettingsView frame={frame} about={about} lastCheck={lastUpdateCheck} setLastCheck={setLastUpdateCheck} />;
      break;
  }

  return (
    <FrameChrome
      current={current}
      goTo={setView}
      codexHome={codexHome}
      setCodexHome={setCodexHome}
      refresh={refreshAction}
      refreshing={busy.has("refresh")}
      toast={toast}
      expireToast={expireToast}
    >
      {body}
      {(Object.keys(UPLOAD_ACCEPT) as UploadKind[]).map((kind) => (
        <input
          key={kind}
          ref={(element) => {
            pickers.current[kind] = element;
          }}
          type="file"
          hidden
          accept={UPLOAD_ACCEPT[kind]}
          data-picker={kind}
          onChange={(event) => picked(kind, event.currentTarget)}
        />
      ))}
    </FrameChrome>
  );
}
