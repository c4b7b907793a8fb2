import { afterEach, describe, expect, test, vi } from "vitest";
import { backupsRemovedBy, parseBackupLimit } from "../src/lib/backupLimit";
import { BusyKeys } from "../src/lib/busy";
import { OperationError, errorText } from "../src/lib/errors";
import { baseName, formatTime } from "../src/lib/format";
import { readEverything, refreshFailureText } from "../src/lib/refresh";
import { EMPTY_DRAFT, discard, draftStatus, edit, fileRead, type TomlDraft } from "../src/lib/tomlDraft";
import { BASE64_CHUNK, UPLOAD_LIMIT, checkUploadSize, toBase64 } from "../src/lib/upload";
import { slowCase } from "./bounds";
import { stubCore } from "./stub_core";

describe("toBase64", () => {
  test.each([0, 1, 2, 3, BASE64_CHUNK - 1, BASE64_CHUNK, BASE64_CHUNK + 1, 2 * BASE64_CHUNK + 2])(
    "%i bytes encode like the standard encoder",
    slowCase,
    (length) => {
      const bytes = new Uint8Array(length);
      for (let i = 0; i < length; i++) bytes[i] = (i * 131 + 7) & 0xff;
      expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    },
  );

});

test("checkUploadSize lets exactly 20 MiB through and refuses one byte more", () => {
  expect(() => checkUploadSize({ size: UPLOAD_LIMIT })).not.toThrow();
  expect(() => checkUploadSize({ size: UPLOAD_LIMIT + 1 })).toThrow(new OperationError("文件超过 20 MB 上传限制"));
});

test.each([
  [undefined, "-"],
  ["", "-"],
  ["/home/me/.codex/prompts/online.md", "online.md"],
  ["C:\\Users\\me\\prompt.md", "prompt.md"],
  ["/home/me/project///", "project"],
  ["C:\\work\\proj\\", "proj"],
  ["mixed/sep\\name", "name"],
  ["plain", "plain"],
  ["/", "/"],
  ["\\\\", "\\\\"],
])("baseName(%j) is %j", (path, expected) => {
  expect(baseName(path)).toBe(expected);
});

describe("formatTime", () => {
  test("empty and missing values read -", () => {
    expect(formatTime("")).toBe("-");
    expect(formatTime(null)).toBe("-");
    expect(formatTime(undefined)).toBe("-");
  });
  test("a text that is not a date is shown unchanged", () => {
    expect(formatTime("yesterday-ish")).toBe("yesterday-ish");
  });
  test("a time stamp is shown as a zh-CN local date and time", slowCase, () => {
    const shown = formatTime("2026-03-04T05:06:07.123456Z");
    expect(shown).not.toContain("T");
    expect(shown).toMatch(/^2026\/3\/\d{1,2} \d{1,2}:\d{2}:\d{2}$/);
  });
});

test("errorText takes an Error's message and anything else as text", () => {
  expect(errorText(new OperationError("backup not found"))).toBe("backup not found");
  expect(errorText("plain")).toBe("plain");
  expect(errorText(42)).toBe("42");
});

describe("BusyKeys", () => {
  test("a second start of a running key does nothing, other keys run side by side", async () => {
    const shown: string[][] = [];
    const busy = new BusyKeys((keys) => shown.push([...keys]), () => {});
    let release!: () => void;
    const first = vi.fn(() => new Promise<string>((resolve) => (release = () => resolve("done"))));
    const again = vi.fn(async () => "again");
    const other = vi.fn(async () => "other");

    const running = busy.run("refresh", first);
    // Synchronously, before anything was awaited: the key is already taken.
    expect(await busy.run("refresh", again)).toBeUndefined();
    expect(again).not.toHaveBeenCalled();
    expect(await busy.run("save", other)).toBe("other");

    release();
    expect(await running).toBe("done");
    expect(first).toHaveBeenCalledTimes(1);
    expect(shown.at(-1)).toEqual([]);
    expect(await busy.run("refresh", again)).toBe("again");
  });

  test("a failure becomes the error text and frees the key", async () => {
    const failures: string[] = [];
    const busy = new BusyKeys(() => {}, (text) => failures.push(text));
    expect(
      await busy.run("k", async () => {
        throw new OperationError("cannot delete the active provider");
      }),
    ).toBeUndefined();
    expect(failures).toEqual(["cannot delete the active provider"]);
    expect(await busy.run("k", async () => 1)).toBe(1);
  });
});

describe("the refresh's nine reads", () => {
  afterEach(() => vi.unstubAllGlobals());

  test("failed reads are named in order, the others still answer", async () => {
    const sent: Array<{ command: string; arguments: Record<string, unknown> }> = [];
    const failing = new Set(["list_backups", "get_about_info", "list_saved_providers"]);
    stubCore(async (command, args) => {
      sent.push({ command, arguments: args });
      if (failing.has(command)) throw new Error(`unsupported command: ${command}`);
      return { from: command };
    });

    const { answers, failed } = await readEverything({ configDir: "/tmp/home" });
    expect(sent.map((r) => r.command)).toEqual([
      "list_saved_providers",
      "list_saved_prompts",
      "get_builtin_prompt_status",
      "get_skills_mcp_state",
      "list_backups",
      "get_codex_state",
      "get_runtime_settings",
      "get_about_info",
      "get_startup_diagnostics",
    ]);
    expect(sent.every((r) => r.arguments.configDir === "/tmp/home")).toBe(true);
    expect(failed).toEqual(["Provider", "备份", "应用信息"]);
    expect(refreshFailureText(failed)).toBe("部分数据刷新失败：Provider、备份、应用信息");
    expect(answers.codexState).toEqual({ from: "get_codex_state" });
    expect(answers.backups).toBeUndefined();
    expect(refreshFailureText([])).toBeNull();
  });
});

describe("the TOML draft", () => {
  const read = (draft: TomlDraft, home: string, text: string) => fileRead(draft, home, text);
  test("an unedited editor follows the file; an edited one keeps its text and sees the change", () => {
    let draft = read(EMPTY_DRAFT, "/a", "x = 1\n");
    expect(draftStatus(draft)).toBe("clean");
    draft = read(draft, "/a", "x = 2\n");
    expect(draft.text).toBe("x = 2\n");
    draft = edit(draft, "x = 3\n");
    expect(draftStatus(draft)).toBe("edited");
    draft = read(draft, "/a", "x = 4\n");
    expect([draft.text, draftStatus(draft)]).toEqual(["x = 3\n", "file-changed"]);
    expect(draftStatus(read(draft, "/b", "y = 1\n"))).toBe("home-changed");
    expect(discard(read(draft, "/b", "y = 1\n"))).toMatchObject({ text: "y = 1\n", home: "/b" });
  });
});

test.each([
  ["", null],
  [" ", null],
  ["0", null],
  ["201", null],
  ["1.5", null],
  ["-3", null],
  ["1", 1],
  [" 200 ", 200],
  [20, 20],
])("parseBackupLimit(%j) is %j", (text, expected) => {
  expect(parseBackupLimit(text)).toBe(expected);
});

test("a limit removes, in each Codex home, the backups beyond it", () => {
  const backups = [..."aaab"].map((home, index) => ({ id: String(index), configDir: `/${home}` }));
  expect([1, 2, 3].map((limit) => backupsRemovedBy(limit, backups))).toEqual([2, 1, 0]);
});
