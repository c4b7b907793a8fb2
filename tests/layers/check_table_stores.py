#!/usr/bin/env python3
"""Fails when a statement on a table of the program database stands outside that table's store.

Each table of the schema (src/storage/app_db.cpp) has one store file below; every statement naming
the table is in it, and an INSERT names its columns, so a column added later can't shift the values.
No table of the program database is created outside the schema. SQL is read in any letter case, with
names bare or quoted ("providers", `providers`, [providers], main.providers), as SQLite reads it, in
the string literals of the code, adjacent literals joined as the compiler joins them. A statement on a
table of the same name in another program's database is named below with its file."""
import pathlib
import re
import sys

STORES = {
    "providers": "storage/provider_table.cpp",
    "prompts": "prompts/saved_prompts.cpp",
    "builtin_prompt_cache": "prompts/builtin_prompt_cache.cpp",
    "builtin_prompt_texts": "prompts/builtin_prompt_cache.cpp",
    "managed_mcp_servers": "skills/mcp_server_store.cpp",
    "managed_skills": "skills/skill_store.cpp",
    "config_change_commits": "storage/config_change_commits.cpp",
    "pending_state_markers": "storage/pending_markers.cpp",
}

# Statements on a table of the same name in another program's database, by file: each statement's text
# (its string literal, adjacent literals joined) and what it reads. Any other statement of the file on
# a table of ours is held to the store like everywhere else.
OTHER_DATABASES = {
    "imports/quayline_operations.cpp": {
        "SELECT id,name,settings_config FROM providers": "Quayline's own providers table",
        "SELECT id,name,settings_config FROM providers WHERE app_type='codex'": "Quayline's own providers table",
    },
}

SCHEMA = "storage/app_db.cpp"

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
# The C++ tokens that matter here: comments, character literals, and string literals (plain or raw,
# with any prefix), so SQL is read as the literal's text and a `//` inside a literal is no comment.
token = re.compile(r"//[^\n]*|/\*.*?\*/"
                   r"|(?:u8|[uUL])?'(?:\\.|[^'\\])*'"
                   r'|(?:u8|[uUL])?R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)"'
                   r'|(?:u8|[uUL])?"(?P<text>(?:\\.|[^"\\])*)"', re.S)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "?": "?", "0": "\0"}


def literals(text):
    """Each string literal of the file with the literals adjacent to it joined, as the compiler joins them."""
    joined, last_end = [], None
    for match in token.finditer(text):
        if match.group(0).startswith(("//", "/*")):
            continue  # a comment between two literals keeps them adjacent
        value = match.group("raw")
        if value is None and match.group("text") is not None:
            value = re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), match.group("text"), flags=re.S)
        if value is None:  # a character literal
            last_end = None
            continue
        between = text[last_end:match.start()] if last_end is not None else None
        if between is not None and not re.sub(r"//[^\n]*|/\*.*?\*/", "", between, flags=re.S).strip():
            joined[-1] += value
        else:
            joined.append(value)
        last_end = match.end()
    return joined


# A name as SQLite takes it: bare or quoted ("providers", `providers`, [providers], 'providers'),
# optionally after a schema name (main.providers, "main"."providers").
PART = r"""(?:"[^"]*"|`[^`]*`|\[[^\]]*\]|'[^']*'|\w+)"""
NAME = rf"(?:{PART}\s*\.\s*)?({PART})"


def unquoted(name):
    return name[1:-1].lower() if name[:1] in "\"`['" else name.lower()


creation = re.compile(r"\bCREATE\s+(?:TEMP\s+|TEMPORARY\s+)?TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?" + NAME, re.I)
statement = re.compile(r"\b(?:FROM|INTO|UPDATE(?:\s+OR\s+\w+)?|JOIN|TABLE)\s+" + NAME, re.I)
positional = re.compile(r"\b(?:INSERT|REPLACE)\s+(?:OR\s+\w+\s+)?INTO\s+" + NAME + r"\s+VALUES\b", re.I)


def names(pattern, sql):
    return {unquoted(name) for name in pattern.findall(sql)}


tables = set()
for sql in literals((src / SCHEMA).read_text()):
    tables |= names(creation, sql)
faults = [f"table {t} has no store in {sys.argv[0]}" for t in sorted(tables - STORES.keys())]
faults += [f"{sys.argv[0]}: {t} is no table of {SCHEMA}" for t in sorted(STORES.keys() - tables)]

for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    name = path.relative_to(src).as_posix()
    if name == SCHEMA:
        continue
    foreign = OTHER_DATABASES.get(name, {})
    for sql in literals(path.read_text(errors="replace")):
        if " ".join(sql.split()) in foreign:
            continue
        for table in sorted(names(creation, sql)):
            faults.append(f"{path}: creates table {table} outside the schema in src/{SCHEMA}")
        for table in sorted(names(statement, sql) & tables):
            if STORES[table] != name:
                faults.append(f"{path}: a statement on {table}, whose store is src/{STORES[table]}")
        if positional.search(sql):
            faults.append(f"{path}: an INSERT without its column list")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
