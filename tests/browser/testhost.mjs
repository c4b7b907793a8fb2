// Talks to build/harborlite-testhost: one JSON request per line on its stdin, one answer per line on
// its stdout, matched by id (calls answer in the order they end, not in the order they were sent).
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { patience } from "./harness.mjs";

const SCOPE_VARIABLE = "HARBORLITE_TEST_SCOPE";

// SIGKILL to every process whose environment holds SCOPE_VARIABLE=scope: the host's children and
// theirs (a launched fake Codex, its terminal), wherever they were reparented. Synchronous, so it
// also runs on the way out of a failed run.
function killScope(scope) {
  const needle = `\0${SCOPE_VARIABLE}=${scope}\0`;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    let environ;
    try {
      environ = `\0${readFileSync(`/proc/${entry}/environ`, "latin1")}`;
    } catch {
      continue; // gone, or another user's
    }
    if (!environ.includes(needle)) continue;
    try {
      process.kill(Number(entry), "SIGKILL");
    } catch {
      // ended meanwhile
    }
  }
}

// Hosts not yet closed; whatever a test left behind goes when the test process ends.
const openHosts = new Set();
process.on("exit", () => {
  for (const host of openHosts) host.kill();
});

export class TestHost {
  // `env` adds to or replaces the host's environment (PATH with fake programs, for instance).
  constructor(executable, { env: extra = {} } = {}) {
    // A home of its own: the core creates its data directory and reads Codex's files there.
    this.home = mkdtempSync(join(tmpdir(), "harborlite-browser-"));
    const dirs = { HOME: "home", XDG_CONFIG_HOME: "config", XDG_DATA_HOME: "data", CODEX_HOME: "codex" };
    const env = { ...process.env, ...extra };
    delete env.LOCALAPPDATA;
    for (const [name, dir] of Object.entries(dirs)) {
      env[name] = join(this.home, dir);
      mkdirSync(env[name], { recursive: true });
    }
    this.codexHome = env.CODEX_HOME;
    // The core lists only the processes of this scope, and all of them are ended with the host.
    this.scope = randomUUID();
    env[SCOPE_VARIABLE] = this.scope;
    this.child = spawn(executable, [], { env, stdio: ["pipe", "pipe", "inherit"] });
    this.nextId = 1;
    this.waiting = new Map();
    this.events = [];
    openHosts.add(this);
    this.exited = new Promise((resolve) => this.child.on("exit", (code) => resolve(code)));
    this.child.on("exit", (code) => {
      for (const { reject } of this.waiting.values()) reject(new Error(`test host exited with ${code}`));
      this.waiting.clear();
    });
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const answer = JSON.parse(line);
      if (answer.event) return this.events.push(answer);
      const entry = this.waiting.get(answer.id);
      if (!entry) throw new Error(`answer for no request: ${line}`);
      this.waiting.delete(answer.id);
      entry.resolve(answer);
    });
  }

  send(message) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ id, ...message }) + "\n");
    });
  }

  // The request text exactly as the page posts it -> {ok, result} or {ok: false, error}.
  invoke(requestText) {
    return this.send({ kind: "invoke", request: requestText });
  }

  // -> {status, contentType, headers, body: Buffer}
  async asset(path) {
    const answer = await this.send({ kind: "asset", path });
    return { ...answer, body: Buffer.from(answer.body, "base64") };
  }

  // Ends the host (calls still running finish first, for at most `timeout` ms, then it is killed),
  // every process of its scope, and its home. -> the host's exit code, null when it had to be killed.
  async close({ timeout = 10000 * patience } = {}) {
    if (!openHosts.has(this)) return this.exitCode;
    this.child.stdin.end();
    let timer;
    const code = await Promise.race([
      this.exited,
      new Promise((resolve) => (timer = setTimeout(() => resolve(null), timeout))),
    ]);
    clearTimeout(timer);
    this.kill();
    this.exitCode = code;
    return code;
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill("SIGKILL");
    killScope(this.scope);
    rmSync(this.home, { recursive: true, force: true });
    openHosts.delete(this);
  }
}

// Closes every host, whichever fails. -> their exit codes, in order.
export async function closeAll(hosts) {
  const codes = [];
  for (const host of hosts) codes.push(await host.close());
  return codes;
}
