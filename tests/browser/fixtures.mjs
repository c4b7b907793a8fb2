// Files the view tests put into a temporary Codex home: Codex's state database with threads and
// their rollout files, skill folders, MCP entries, a one-skill ZIP archive, and a thread's lock held as
// Codex holds it. SQLite, ZIP and the lock are Python's standard library, which every test machine has.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

// threads: [{id, provider, cwd, preview, firstUserMessage}] -> the database path.
export function writeStateDatabase(codexHome, threads) {
  const database = join(codexHome, "state_5.sqlite");
  const rows = threads.map((t) => {
    const rollout = join(codexHome, "sessions", "2026", "01", "02", `rollout-${t.id}.jsonl`);
    mkdirSync(dirname(rollout), { recursive: true });
    const meta = { timestamp: "2026-01-02T03:04:05Z", type: "session_meta", payload: { id: t.id, cwd: t.cwd, model_provider: t.provider } };
    writeFileSync(rollout, JSON.stringify(meta) + "\n");
    return [t.id, rollout, t.provider ?? null, t.cwd ?? null, t.preview ?? null, t.firstUserMessage ?? null];
  });
  execFileSync("/usr/bin/python3", [
    "-c",
    `import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, model_provider TEXT, cwd TEXT, preview TEXT, first_user_message TEXT, title TEXT)")
db.executemany("INSERT INTO threads (id, rollout_path, model_provider, cwd, preview, first_user_message) VALUES (?, ?, ?, ?, ?, ?)", json.loads(sys.argv[2]))
db.commit()`,
    database,
    JSON.stringify(rows),
  ]);
  return database;
}

export function writeSkill(codexHome, directory, name, description) {
  const folder = join(codexHome, "skills", directory);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "SKILL.md"), `---\nname: ${name}\ndescription: ${description}\n---\n\n# ${name}\n`);
}

// A ZIP holding one skill folder -> its bytes.
export function oneSkillZip(directory, name, description) {
  const out = execFileSync("/usr/bin/python3", [
    "-c",
    `import io, sys, zipfile
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as archive:
    archive.writestr(sys.argv[1] + "/SKILL.md", "---\\nname: " + sys.argv[2] + "\\ndescription: " + sys.argv[3] + "\\n---\\n")
sys.stdout.buffer.write(buffer.getvalue())`,
    directory,
    name,
    description,
  ]);
  return Buffer.from(out);
}

// Codex holds <home>/thread-writer-locks/<id>.lock (flock) while a turn of the thread runs: the session
// counts as open. Resolves once a child process holds it; `release()` resolves once the child has ended,
// and with it the lock.
export async function holdThreadLock(codexHome, id) {
  const folder = join(codexHome, "thread-writer-locks");
  mkdirSync(folder, { recursive: true });
  const holder = spawn("/usr/bin/python3", [
    "-c",
    "import fcntl, sys, time\nf = open(sys.argv[1], 'w')\nfcntl.flock(f, fcntl.LOCK_EX)\nprint('held', flush=True)\ntime.sleep(300)",
    join(folder, `${id}.lock`),
  ]);
  const ended = new Promise((resolve) => holder.once("exit", resolve));
  await new Promise((resolve, reject) => {
    holder.stdout.once("data", resolve);
    holder.once("exit", () => reject(new Error(`the holder of ${id}.lock ended before it held it`)));
  });
  return {
    release() {
      holder.kill();
      return ended;
    },
  };
}
