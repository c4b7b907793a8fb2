// Talks to build/harborlite-testhost: one JSON request per line on its stdin, one answer per line on
// its stdout, matched by id (calls answer in the order they end, not in the order they were sent).
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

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
    this.child = spawn(executable, [], { env, stdio: ["pipe", "pipe", "inherit"] });
    this.nextId = 1;
    this.waiting = new Map();
    this.events = [];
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

  async close() {
    this.child.stdin.end();
    const code = await this.exited;
    rmSync(this.home, { recursive: true, force: true });
    return code;
  }
}
