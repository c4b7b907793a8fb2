#!/usr/bin/env python3
"""Fails when a statement on a table of the program database stands outside that table's store.

Each table of the schema (src/storage/app_db.cpp) has one store file below; every statement naming
the table is in it, and an INSERT names its columns, so a column added later can't shift the values.
No table of the program database is created outside the schema. SQL is read in any letter case, with
names bare or quoted ("providers", `providers`, [providers], main.providers), as SQLite reads it.
A file that names a table of the same name in another program's database says so below."""
import pathlib
import re
import sys

STORES = {
    "providers": "storage/provider_table.cpp",
    "prompts": "prompts/saved_prompts.cpp",
    "builtin_prompt_cache": "prompts/builtin_prompt_cache.cpp",
    "managed_mcp_servers": "skills/mcp_server_store.cpp",
    "managed_skills": "skills/skill_store.cpp",
    "config_change_commits": "storage/config_change_commits.cpp",
    "pending_state_markers": "storage/pending_markers.cpp",
}

OTHER_DATABASES = {
    "imports/quayline_operations.cpp": {"providers": "Quayline's own providers table"},
}

SCHEMA = "storage/app_db.cpp"

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
# A table name as SQLite takes it: bare or quoted, optionally after a schema name.
NAME = r"""(?:\w+\.)?["`\[]?(\w+)["`\]]?"""
creation = re.compile(r"\bCREATE\s+(?:TEMP\s+|TEMPORARY\s+)?TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?" + NAME, re.I)
comment = re.compile(r"//.*$", re.M)
tables = {t.lower() for t in creation.findall(comment.sub("", (src / SCHEMA).read_text()))}
faults = [f"table {t} has no store in {sys.argv[0]}" for t in sorted(tables - STORES.keys())]
faults += [f"{sys.argv[0]}: {t} is no table of {SCHEMA}" for t in sorted(STORES.keys() - tables)]
statement = re.compile(r"\b(?:FROM|INTO|UPDATE|JOIN|TABLE)\s+" + NAME, re.I)
positional = re.compile(r"\b(?:INSERT|REPLACE)\s+(?:OR\s+\w+\s+)?INTO\s+" + NAME + r"\s+VALUES\b", re.I)

for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    name = path.relative_to(src).as_posix()
    if name == SCHEMA:
        continue
    text = comment.sub("", path.read_text(errors="replace"))
    for table in sorted({t.lower() for t in creation.findall(text)}):
        if table not in OTHER_DATABASES.get(name, {}):
            faults.append(f"{path}: creates table {table} outside the schema in src/{SCHEMA}")
    for table in sorted({t.lower() for t in statement.findall(text)} & tables):
        if STORES[table] != name and table not in OTHER_DATABASES.get(name, {}):
            faults.append(f"{path}: a statement on {table}, whose store is src/{STORES[table]}")
    if positional.search(text):
        faults.append(f"{path}: an INSERT without its column list")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
