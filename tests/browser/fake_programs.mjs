// Fake programs for the core to find on PATH: a Codex that answers --version and otherwise runs a
// process named codex for a while, and a terminal that runs the command after "-e" in its own tree.
import { chmodSync, mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function script(path, body) {
  writeFileSync(path, `#!/bin/sh\n${body}`);
  chmodSync(path, 0o755);
}

// -> the directory to put first on PATH.
export function fakeCodexBin() {
  const bin = mkdtempSync(join(tmpdir(), "harborlite-fake-bin-"));
  const native = join(bin, "native");
  mkdirSync(native);
  symlinkSync("/bin/sleep", join(native, "codex"));
  script(join(bin, "codex"), `[ "$1" = --version ] && { echo 'codex-cli 0.169.0'; exit 0; }\nexec ${native}/codex 120\n`);
  script(join(bin, "x-terminal-emulator"), 'shift\nexec "$@"\n');
  return bin;
}
