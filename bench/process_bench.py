#!/usr/bin/env python3
"""The program as it runs: one process of build/harborlite-invoke per operation, as the command line and
a fresh window use it, each process's CPU time (user and system, from wait4) and peak resident memory
(from GNU time, which forks before it execs, so nothing of this script counts).

    process_bench.py BUILD_DIR WORK_DIR [rounds]
    process_bench.py --library BUILD_DIR WORK_DIR COUNT    (only makes a library of COUNT saved
                                                             providers and prints its environment)

- start: `list_saved_prompts` (an operation that reads nothing of the providers) with 10 and with 10,000
  saved providers; goal: at most 100 ms more CPU at 10,000.
- listing: `list_saved_providers` of 10,000, less the start measured in the same pair, beside
  `sqlite3 -json` of the same rows and columns; goal: at most 2.5 times the sqlite3 program.
- switch: `switch_provider` between two saved providers (with their keys) as a whole process, with 10
  and with 10,000 saved providers in turn; goal: at most 1.2 times at 10,000.
- session sync: `sync_sessions_provider` of 10,000 sessions (one rollout file each), every one to
  rewrite; goal: a peak below 40 MB. Then its no-op re-run.
Medians of `rounds` (default 15) pairs, ratios pair by pair."""
import json
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys

TIME = "/usr/bin/time"
# The anchor of the listing: the same rows and columns as the program reads.
LISTING_QUERY = ("SELECT id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,reasoning_effort "
                 "FROM providers ORDER BY updated_at DESC,provider_name ASC")


def run(command, env, *, output=subprocess.DEVNULL):
    """CPU seconds and peak KiB of one process; fails loudly when it fails. The CPU time comes from
    wait4 on GNU time (microseconds, where time's own figure has 10 ms steps; time itself adds well
    under a millisecond), the peak from GNU time (the process's own, not this script's)."""
    with subprocess.Popen([TIME, "-f", "%M", *command], env=env, stdout=output, stderr=subprocess.PIPE,
                          text=True) as process:
        stderr = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed: {stderr}")
    return usage.ru_utime + usage.ru_stime, int(stderr.strip().splitlines()[-1])


def environment(root):
    env = {k: v for k, v in os.environ.items() if k not in ("LOCALAPPDATA", "USERPROFILE", "CODEX_HOME")}
    env.update(HOME=str(root / "home"), XDG_DATA_HOME=str(root / "data"), XDG_CONFIG_HOME=str(root / "xdg"),
               CODEX_HOME=str(root / "codex"))
    (root / "codex").mkdir(parents=True, exist_ok=True)
    (root / "home").mkdir(parents=True, exist_ok=True)
    return env


def library(invoke, root, count):
    """A data directory with `count` saved providers, each with its own key, imported in one process."""
    shutil.rmtree(root, ignore_errors=True)
    env = environment(root)
    providers = [{"id": f"p{i}", "providerName": f"Provider {i}", "baseUrl": f"https://api{i}.example.com/v1",
                  "model": "gpt-5.5", "apiKey": f"sk-bench-{i}-0123456789abcdef0123456789abcdef"}
                 for i in range(count)]
    # In parts: one argument of the command line holds at most 128 KiB.
    for first in range(0, count, 500):
        arguments = json.dumps({"content": json.dumps({"providers": providers[first:first + 500]})})
        run([invoke, "import_providers", arguments], env)
    return env


def sessions_home(root, count):
    """A Codex home with `count` sessions on provider "alpha": a state database and a rollout file each."""
    shutil.rmtree(root, ignore_errors=True)
    env = environment(root)
    codex = root / "codex"
    rollouts = codex / "sessions" / "2026" / "01" / "01"
    rollouts.mkdir(parents=True)
    db = sqlite3.connect(codex / "state_5.sqlite")
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, model_provider TEXT, cwd TEXT, "
               "title TEXT, updated_at_ms INTEGER)")
    rows = []
    for i in range(count):
        thread = f"0199{i:08d}-0000-7000-8000-000000000000"
        path = rollouts / f"rollout-2026-01-01T00-00-00-{thread}.jsonl"
        meta = {"timestamp": "2026-01-01T00:00:00Z", "type": "session_meta",
                "payload": {"id": thread, "cwd": "/work/project", "model_provider": "alpha"}}
        turn = {"timestamp": "2026-01-01T00:00:01Z", "type": "response_item",
                "payload": {"type": "message", "role": "user", "content": [{"type": "input_text", "text": "x" * 300}]}}
        path.write_text(json.dumps(meta) + "\n" + json.dumps(turn) + "\n")
        rows.append((thread, str(path), "alpha", "/work/project", f"session {i}", 1767225600000 + i))
    db.executemany("INSERT INTO threads VALUES (?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()
    return env


def switch_arguments(to):
    return json.dumps({"input": {"id": f"p{to}", "providerName": f"Provider {to}",
                                 "baseUrl": f"https://api{to}.example.com/v1", "model": "gpt-5.5",
                                 "hasApiKey": True}})


def line(what, values, unit):
    digits = 2 if unit == "x" else 1  # a ratio's goal is read to the hundredth
    print(f"  {what:<52} {statistics.median(values):9.{digits}f} {unit}  ({min(values):.{digits}f}-{max(values):.{digits}f})")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--library":
        # For timing one operation by hand, as `eval "$(process_bench.py --library ...)"`.
        env = library(str(pathlib.Path(sys.argv[2]).resolve() / "harborlite-invoke"), pathlib.Path(sys.argv[3]).resolve(),
                      int(sys.argv[4]))
        for key in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "CODEX_HOME"):
            print(f"export {key}={env[key]}")
        print("export DB=" + str(pathlib.Path(env["XDG_DATA_HOME"]) / "Harborlite" / "zereze.db"))
        print(f"export QUERY='{LISTING_QUERY}'")
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    work = pathlib.Path(sys.argv[2]).resolve()
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    invoke = str(build / "harborlite-invoke")
    print(f"load average at the start: {open('/proc/loadavg').read().split()[:3]}")

    small = library(invoke, work / "small", 10)
    large = library(invoke, work / "large", 10000)
    db_path = str(work / "large" / "data" / "Harborlite" / "zereze.db")
    query = LISTING_QUERY
    for env in (small, large):  # a warm-up each
        run([invoke, "list_saved_prompts"], env)
    start_small, start_large, start_extra, listing, anchor, ratio = [], [], [], [], [], []
    for _ in range(rounds):
        start_small.append(run([invoke, "list_saved_prompts"], small)[0] * 1000)
        start_large.append(run([invoke, "list_saved_prompts"], large)[0] * 1000)
        start_extra.append(start_large[-1] - start_small[-1])
        listing.append(run([invoke, "list_saved_providers"], large)[0] * 1000 - start_large[-1])
        anchor.append(run(["sqlite3", "-json", db_path, query], large)[0] * 1000)
        ratio.append(listing[-1] / anchor[-1] if anchor[-1] > 0 else float("inf"))
    print(f"\nharborlite-invoke, CPU time of the process, medians of {rounds} (range)")
    line("start (list_saved_prompts), 10 saved providers", start_small, "ms")
    line("start (list_saved_prompts), 10,000 saved providers", start_large, "ms")
    line("  10,000 less 10 (pair by pair)", start_extra, "ms")
    line("list_saved_providers of 10,000, beyond its start", listing, "ms")
    line("sqlite3 -json of the same rows", anchor, "ms")
    line("  ours / sqlite3 (pair by pair)", ratio, "x")

    for env in (small, large):  # the first switch of each writes config.toml and auth.json anew
        run([invoke, "switch_provider", switch_arguments(1)], env)
    switch_small, switch_large, switch_ratio = [], [], []
    for i in range(rounds):
        switch_small.append(run([invoke, "switch_provider", switch_arguments(i % 2)], small)[0] * 1000)
        switch_large.append(run([invoke, "switch_provider", switch_arguments(i % 2)], large)[0] * 1000)
        switch_ratio.append(switch_large[-1] / switch_small[-1])
    print(f"\nswitch_provider as a process, CPU time, medians of {rounds} (range)")
    line("10 saved providers", switch_small, "ms")
    line("10,000 saved providers", switch_large, "ms")
    line("  10,000 / 10 (pair by pair)", switch_ratio, "x")

    peaks, reruns, alone = [], [], []
    for _ in range(3):
        env = sessions_home(work / "sessions", 10000)
        alone.append(run([invoke, "list_saved_prompts"], env)[1] / 1024)
        peaks.append(run([invoke, "sync_sessions_provider", json.dumps({"targetProvider": "gamma"})], env)[1] / 1024)
        reruns.append(run([invoke, "sync_sessions_provider", json.dumps({"targetProvider": "gamma"})], env)[1] / 1024)
    print("\nsync_sessions_provider of 10,000 sessions, peak resident memory of the process, medians of 3 (range)")
    line("the process alone (list_saved_prompts)", alone, "MB")
    line("first run, every session rewritten", peaks, "MB")
    line("no-op re-run", reruns, "MB")
    print(f"\nload average at the end: {open('/proc/loadavg').read().split()[:3]}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
