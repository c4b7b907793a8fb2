// Files the view tests put into a temporary Codex home: Codex's state database with threads and
// their rollout files, skill folders, MCP entries and a one-skill ZIP archive. SQLite and ZIP are
// written by Python's standard library, which every test machine has.
import { execFileSync } from "node:child_process";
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
