#!/usr/bin/env python3
"""Fails when anything but the pair's one writer takes the pass of the guard of Codex's files.

The running program keeps the rule: the guard in the file-call table (src/platform/pair_file_guard.h)
refuses every write, rename or removal of a Codex home's config.toml or auth.json outside
write_codex_pair (src/backups/pair_write_order.cpp), which is let through by holding a PairWriterPass.
Here only that writer, and the guard's own files, may name the pass."""
import pathlib
import re
import sys

ALLOWED = ("backups/pair_write_order.cpp", "platform/pair_file_guard.h", "platform/pair_file_guard.cpp")
PASS = re.compile(r"\bPairWriterPass\b")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
problems = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    if path.relative_to(src).as_posix() in ALLOWED:
        continue
    text = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), path.read_text(encoding="utf-8"))
    for match in PASS.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        problems.append(f"{path}:{line}: only write_codex_pair takes the pass of the guard of config.toml and auth.json")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
