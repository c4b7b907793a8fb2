// The members of the core's answers that tell of something an action did not do, kept, withheld, took
// out or left pending. Every answer is looked through when it arrives (core.ts), and what these say goes
// with the next toast, which is then a warning, never a green "done". A new such member is one line here.
import type { CodexDaemonOutcome } from "../operations";

type Holder = Record<string, unknown>;
type Says = (value: unknown, holder: Holder) => string[];

const text: Says = (value) => (typeof value === "string" && value.trim() !== "" ? [value] : []);
const texts: Says = (value) => (Array.isArray(value) ? value.flatMap((item) => text(item, {})) : []);

// Open sessions keep the daemon, and with it the earlier key or providers; a restart that failed, too.
const daemon: Says = (value) => {
  const outcome = value as CodexDaemonOutcome | null | undefined;
  const pending = outcome?.action === "sessionsOpen" || outcome?.action === "restartFailed";
  return pending ? text(outcome?.message, {}) : [];
};

// An item of a list names itself (a template's title) before what went wrong with it.
const itemError: Says = (value, holder) => {
  const name = typeof holder.title === "string" ? holder.title : typeof holder.name === "string" ? holder.name : "";
  return text(value, holder).map((said) => (name ? `${name}：${said}` : said));
};

const MEMBERS: Record<string, Says> = {
  // What a sync left as it was (an open session), a skill whose update check failed, a database a scan
  // could not read.
  errors: texts,
  // A connection test that did not send the key.
  keyWithheld: text,
  // A switch that wrote its provider's table without OpenAI auth.
  loginWithheld: text,
  // A switch that kept the user's table under a name of its own, or left members of its provider's out.
  tableKept: text,
  notCarried: text,
  // What the credential rule changed in the pair a change wrote (a key taken out, a table made to ask
  // for no OpenAI auth).
  credentialNotes: texts,
  // A one-file restore that took the API key out of auth.json.
  apiKeyTakenOut: text,
  // A provider saved at a new address without the key typed for its old one.
  keyToTypeAgain: (value) => (value === true ? ["已保存的 API Key 未用于新地址：请为它重新输入 Key"] : []),
  // What settling an interrupted change kept.
  interruptedChanges: texts,
  codexDaemon: daemon,
  // Servers of config.toml a registration passed by: the library keeps another text of their name.
  mcpServersPassedBy: texts,
  // A launch target saved that can't be launched now.
  launchProblem: text,
  // A built-in template whose refresh failed (plain status reads carry none).
  error: itemError,
};

// Records whose own notices are an answer's: switch-and-launch's `state` and `launch`, an install's
// `state`.
const NESTED = ["state", "launch"];

function said(holder: Holder): string[] {
  return Object.entries(MEMBERS).flatMap(([member, says]) => (member in holder ? says(holder[member], holder) : []));
}

const isRecord = (value: unknown): value is Holder => typeof value === "object" && value !== null && !Array.isArray(value);

// What one answer tells of that was not done, in the order of MEMBERS; each text once.
export function noticesOf(answer: unknown): string[] {
  const records: Holder[] = Array.isArray(answer)
    ? answer.filter(isRecord)
    : isRecord(answer)
      ? [answer, ...NESTED.map((key) => answer[key]).filter(isRecord)]
      : [];
  return [...new Set(records.flatMap(said))];
}
