// The TOML editor's text together with the file text and the Codex home it was started from, so a save
// never writes over a file that changed since (a provider switch, a restore) without the user knowing,
// and edits of one Codex home never travel to another.
export interface TomlDraft {
  text: string;
  // The file text the edit started from, and the Codex home it was read from.
  base: string;
  home: string;
  // The file as the last read found it.
  latest: string;
  latestHome: string;
}

export const EMPTY_DRAFT: TomlDraft = { text: "", base: "", home: "", latest: "", latestHome: "" };

export type DraftStatus = "clean" | "edited" | "file-changed" | "home-changed";

// A read only leaves `latest` apart from `base` while there are edits (see fileRead).
export function draftStatus(draft: TomlDraft): DraftStatus {
  if (draft.latestHome !== draft.home) return "home-changed";
  if (draft.latest !== draft.base) return "file-changed";
  return draft.text === draft.base ? "clean" : "edited";
}

// A read of the file: an unedited editor follows it; an edited one keeps its text and its base.
export function fileRead(draft: TomlDraft, home: string, text: string): TomlDraft {
  if (draft.text === draft.base) return { text, base: text, home, latest: text, latestHome: home };
  return { ...draft, latest: text, latestHome: home };
}

export function edit(draft: TomlDraft, text: string): TomlDraft {
  return { ...draft, text };
}

// Drops the edits and shows the file as last read.
export function discard(draft: TomlDraft): TomlDraft {
  return { text: draft.latest, base: draft.latest, home: draft.latestHome, latest: draft.latest, latestHome: draft.latestHome };
}

// The text just written is the file now.
export function saved(draft: TomlDraft, text: string): TomlDraft {
  return { text, base: text, home: draft.latestHome, latest: text, latestHome: draft.latestHome };
}
