#!/usr/bin/env python3
"""Fails when anything writes Codex's config.toml or auth.json except through the pair's one writer.

Every write of the pair goes through write_codex_pair (src/backups/pair_write_order.cpp), which applies
the write order, refuses to replace a file written since it was read and rolls back; its callers pass
the pair through the one credential rule first. Here a statement outside that file may not hand a path
of either file (a literal "config.toml" or "auth.json", or a variable named config_path or auth_path)
to a file-writing call, nor call the writer's own steps (apply_pair_write, apply_pair_writes)."""
import pathlib
import re
import sys

WRITER = "backups/pair_write_order.cpp"
WRITES = ("write_file_atomic", "copy_file_atomic", "remove_file_if_exists", "remove_file_durably",
          "remove_guarded_file", "put_back_file", "rename_file", "replace_file", "write_file")
STEPS = ("apply_pair_write", "apply_pair_writes")
PAIR = re.compile(r'"(?:config\.toml|auth\.json)"|\b(?:config_path|auth_path)\b')
CALL = re.compile(r"\b(" + "|".join(WRITES + STEPS) + r")\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
problems = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    relative = path.relative_to(src).as_posix()
    if relative == WRITER or relative.startswith("platform/"):
        continue
    text = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), path.read_text(encoding="utf-8"))
    for match in CALL.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        # The call's statement: up to the first `;` after the call opens.
        end = text.find(";", match.end())
        statement = text[match.start():end if end != -1 else len(text)]
        if match.group(1) in STEPS and not relative.endswith(".h"):
            problems.append(f"{path}:{line}: {match.group(1)} is the pair writer's own step: call write_codex_pair")
        elif match.group(1) in WRITES and PAIR.search(statement):
            problems.append(f"{path}:{line}: config.toml or auth.json written outside write_codex_pair")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
