#!/usr/bin/env python3
"""Fails when a source file includes a header its folder is not allowed to use.

Each folder says below what it may include besides its own headers, and why. A service may name only
folders listed before its own in src/README.md (bottom first), so the services never form a cycle.
Operation bodies (`*_operations.*` files) sit above every service: they may include what their
folder's services may, the engine, and what their folder's OPERATIONS entry adds. Only operation
bodies and lib/ include operation headers.

An entry is a folder ("providers/") or one header of it ("providers/codex_state.h"). A new edge
between folders is a new line here, with its reason.

It also fails on a std::filesystem call, or a raw POSIX or stdio call, outside platform/: the system is
reached through the platform's functions, whose call table the fault tests replace. The library's value
types and the members of a path (which only work on its text) stay usable everywhere, and so does
writing to stderr and stdout. An unqualified call is caught too (`remove(p)` reaches
std::filesystem::remove by argument-dependent lookup) unless a declaration of that name is in scope
where it is called: a parameter `rename` inside its function, a statement `remove` after it in its
block. The file streams are caught by their types (`std::ofstream`)."""
import pathlib
import re
import sys

# util/ is pure helpers with no I/O: every folder may use it.
EVERYWHERE = {"util/": "the error type and pure helpers"}

SERVICES = {
    "util": {},
    "toml": {},
    "url": {},
    "platform": {},
    "storage": {
        "platform/": "files, SQLite's file, the key-protection primitive",
    },
    "engine": {
        "platform/": "the environment, the HTTP client and the process table the engine holds",
        "storage/": "the data locations and the database opened at start",
    },
    "codex_daemon": {
        "platform/": "the daemon's pid file, socket, process and thread locks",
        "storage/": "which daemon is stale is kept in the data directory",
        "engine/": "its waits are engine settings; a restart runs Codex's own command",
    },
    "runtime_settings": {
        "platform/": "state.json is read and written through the platform's JSON files",
        "storage/": "state.json's place among the data locations",
    },
    "backups": {
        "platform/": "snapshots are files, written atomically",
        "storage/": "the backups folder, the commit log of config changes, protected auth.json",
        "toml/": "an interrupted switch is settled by where config.toml sends auth.json's key",
        "url/": "an interrupted switch is settled by where config.toml sends auth.json's key",
    },
    "providers": {
        "platform/": "config.toml and auth.json are files; the connection test is an HTTP request",
        "storage/": "the provider library is a table of the program's database",
        "toml/": "config.toml is edited keeping its formatting",
        "url/": "base URLs are checked and joined",
        "runtime_settings/": "whether conversations are shared decides the provider name written",
        "backups/auth_key_origin.h": "a switch keeps auth.json's key to its host by the rule a settle applies",
        "backups/config_change_notes.h": "the Codex state an answer gives carries what settling an interrupted change kept",
        "backups/pair_write_order.h": "the switch writes the pair in the order its rollback and a settle use",
        "backups/codex_credentials.h": "every writer of the pair keeps each credential at its host by one model of what Codex sends",
    },
    "sessions": {
        "platform/": "rollout files and Codex's thread databases",
        "storage/": "the guarded open and copy of Codex's databases",
        "backups/": "a sync backs up what it rewrites and restores it on failure",
    },
    "runtime": {
        "platform/": "processes, PATH and the installation search",
        "storage/": "the data locations",
        "engine/": "launched children are kept in the engine",
        "runtime_settings/": "the launch plan is built from the runtime settings",
        "providers/": "a launch first checks that config.toml names a usable provider",
        "codex_daemon/": "a stop ends Codex's daemon; a launch restarts a stale one first",
    },
    "prompts": {
        "platform/": "prompt and instruction files, the template source over HTTP",
        "storage/": "saved prompts are a table of the program's database",
        "url/": "the template source's address",
        "engine/engine_settings.h": "the template source and its limits are engine settings",
        "backups/": "the instruction file and config.toml are backed up before they change",
        "providers/": "the instruction file is named in config.toml and shown with the Codex state",
    },
    "skills": {
        "platform/": "skill folders, archives and GitHub over HTTP",
        "storage/": "skill and MCP server records are tables of the program's database",
        "toml/": "MCP servers are entries of config.toml",
        "engine/engine_settings.h": "GitHub's address and limits are engine settings",
        "providers/": "MCP servers are read from and written to config.toml with the switch's writer",
    },
    "imports": {
        "platform/": "the other tools' files",
        "storage/": "the copy of the program database before an import, pending markers",
        "providers/": "imported profiles become saved providers",
    },
    "update": {
        "platform/": "the download, the package on disk and the hand-over to the new executable",
        "storage/": "the updates folder and its status file",
        "url/": "the update service's addresses",
        "engine/engine_settings.h": "the update service and its limits are engine settings",
    },
    "lib": {
        "storage/": "start-up brings the program's data up to date and tidies what a killed writer left",
        "platform/allocator_settings.h": "every entry point sets the allocator up before anything else",
        "engine/": "the table dispatches on the engine",
        "codex_daemon/": "start-up restarts a daemon that read an earlier config.toml and auth.json",
        "backups/": "the operation table's rows",
        "providers/": "the operation table's rows",
        "sessions/": "the operation table's rows",
        "runtime/": "the operation table's rows",
        "prompts/": "the operation table's rows",
        "skills/": "the operation table's rows and the MCP and skill id migrations",
        "imports/": "the operation table's rows and the start-up migration",
        "update/": "the operation table's rows",
    },
    "window": {
        "platform/": "the main loop's thread",
        "engine/": "the window holds the engine",
        "lib/": "the page's one command and start-up",
        "update/apply_update_step.h": "an applied update restarts the program from the window",
    },
    "tools": {
        "engine/": "the command-line host builds an engine",
        "lib/": "the page's one command",
        "toml/": "the operation generator reads the operation declaration",
    },
}

OPERATIONS_EVERYWHERE = {"engine/": "every operation body receives the engine"}

OPERATIONS = {
    "backups": {
        "providers/codex_state.h": "a restore answers with the restored Codex home's state",
        "codex_daemon/daemon_refresh.h": "a restore of auth.json restarts Codex's daemon, which keeps the key it read",
    },
    "providers": {
        "backups/": "a switch and a raw config save back up what they replace",
        "codex_daemon/daemon_refresh.h": "a switch restarts Codex's daemon, which keeps the key it read",
    },
    "sessions": {
        "providers/": "a sync answers with the Codex state",
        "codex_daemon/daemon_refresh.h": "a sync restarts Codex's daemon, which keeps the providers it read",
    },
    "runtime": {
        "url/": "only http(s) links are opened",
        "backups/backup_store.h": "the about page shows the backup limit",
        "backups/config_change_record.h": "the diagnostics name a change that could not be settled",
        "backups/config_change_notes.h": "the diagnostics name what settling an interrupted change kept",
        "sessions/session_sync_record.h": "the diagnostics name what settling an interrupted sync left alone",
        "imports/tidewell_migration_status.h": "the diagnostics say whether the Tidewell migration ran, what holds it up, and which keys to type again",
        "skills/skill_stage_homes.h": "the diagnostics name a record of skill installs that could not be read",
    },
    "skills": {
        "backups/": "turning an MCP server on or off backs up config.toml",
    },
    "imports": {
        "skills/": "Quayline's skills and MCP servers are installed as ours",
    },
}

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
order = re.findall(r"^- `([a-z_]+)/`", (src / "README.md").read_text(), re.M)
rank = {name: i for i, name in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]+)"', re.M)


def is_operations(name):
    return pathlib.PurePath(name).stem.endswith("_operations")


def allows(entries, header):
    folder = header.split("/", 1)[0] + "/"
    return folder in entries or header in entries


faults = []
for name in order:
    if name not in SERVICES:
        faults.append(f"src/README.md lists {name}/, which has no allow-list in {sys.argv[0]}")
for name, entries in list(SERVICES.items()) + list(OPERATIONS.items()):
    if name not in rank:
        faults.append(f"{sys.argv[0]}: {name}/ has an allow-list but is not listed in src/README.md")
for name, entries in SERVICES.items():
    for entry in entries:
        target = entry.split("/", 1)[0]
        if target not in rank or name not in rank or rank[target] >= rank[name]:
            faults.append(f"{sys.argv[0]}: {name}/ may include {entry}, which is not listed below it in src/README.md")

for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp") or path.parent == src:
        continue
    folder = path.relative_to(src).parts[0]
    if folder not in SERVICES:
        faults.append(f"{path}: folder {folder}/ has no allow-list")
        continue
    allowed = {**EVERYWHERE, **SERVICES[folder]}
    operations = is_operations(path.name)
    if operations:
        allowed.update(OPERATIONS_EVERYWHERE)
        allowed.update(OPERATIONS.get(folder, {}))
    for header, target_folder in include.findall(path.read_text(errors="replace")):
        if target_folder == folder:
            pass
        elif not allows(allowed, header):
            faults.append(f"{path}: includes {header}, which {folder}/ may not use (add it to its allow-list with the reason)")
            continue
        if is_operations(header) and not operations and folder != "lib":
            faults.append(f"{path}: a service includes the operation bodies {header}")

# The std::filesystem names that hold values rather than ask the system.
FILESYSTEM_TYPES = {"path", "filesystem_error", "file_type", "perms", "perm_options", "copy_options",
                    "directory_options", "file_status", "file_time_type", "space_info"}
# Its functions, which an unqualified call on a path also reaches through argument-dependent lookup.
FILESYSTEM_CALLS = {
    "absolute", "canonical", "copy", "copy_file", "copy_symlink", "create_directories", "create_directory",
    "create_directory_symlink", "create_hard_link", "create_symlink", "current_path", "equivalent", "exists",
    "file_size", "hard_link_count", "is_block_file", "is_character_file", "is_directory", "is_empty", "is_fifo",
    "is_other", "is_regular_file", "is_socket", "is_symlink", "last_write_time", "permissions", "proximate",
    "read_symlink", "relative", "remove", "remove_all", "rename", "resize_file", "space", "status",
    "symlink_status", "temp_directory_path", "weakly_canonical"}
# The C library's and POSIX's calls on files, directories, descriptors, processes and the environment.
SYSTEM_CALLS = {
    "open", "openat", "creat", "write", "pwrite", "writev", "read", "pread", "close", "unlink", "unlinkat",
    "rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "mkdir", "mkdirat", "rmdir",
    "chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown", "truncate", "ftruncate", "fsync", "fdatasync",
    "sync", "opendir", "fdopendir", "readdir", "closedir", "stat", "lstat", "fstat", "fstatat", "access",
    "faccessat", "readlink", "realpath", "utime", "utimes", "utimensat", "futimens", "mkstemp", "mkdtemp",
    "mkfifo", "dup", "dup2", "pipe", "fcntl", "flock", "lseek", "fopen", "fdopen", "freopen", "fclose", "fwrite",
    "fread", "fputs", "fgets", "fprintf", "fflush", "fseek", "ftell", "tmpfile", "tmpnam", "remove", "popen",
    "pclose", "system", "getenv", "secure_getenv", "setenv", "unsetenv", "putenv", "clearenv", "fork", "vfork",
    "execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "fexecve", "posix_spawn", "posix_spawnp",
    "kill", "waitpid", "chdir", "fchdir", "getcwd", "scandir", "nftw", "ftw", "mmap", "statx"}
# The standard library's file streams, which open files themselves.
FILE_STREAMS = re.compile(r"(?<![\w.>])(?:std::)?(?:basic_)?(?:[io]?fstream|filebuf)\b")
# Programs of the build, not of the product, that may reach files around platform/: the file and why.
BUILD_TOOLS = {
    "tools/operation_codegen/main.cpp": "the build's generator runs before the program's libraries are built; it "
                                        "reads the declaration and writes the build's own sources, never a user's file",
}
qualified = re.compile(r"\b(?:std::filesystem|fs)::(\w+)")
# A call by its bare name, or qualified as the C library's (::open, std::fopen).
bare_call = re.compile(r"(?:(?<![\w.>:])|(?<![\w>])::|\bstd::)(" + "|".join(sorted(FILESYSTEM_CALLS | SYSTEM_CALLS)) + r")\s*\(")
other_name = re.compile(r"namespace\s+(\w+)\s*=\s*std::filesystem\b|using\s+namespace\s+std::filesystem\b")
comment = re.compile(r"//.*$", re.M)
string = re.compile(r'"(?:\\.|[^"\\])*"')
# `const RenameStep& rename,` or `Statement remove(`: a name the file declares.
declaration = re.compile(r"[\w>&*]\s+[&*]?(\w+)\s*[,)=;({]")


def scopes_of(text):
    """{name: [(start, end)]}: where each name the file declares can be called as its own.

    A declaration is seen from where it stands to the end of the block holding it; a parameter's block
    is the function body after its list (none for a mere prototype)."""
    blocks, stack = {}, []
    for i, c in enumerate(text):
        if c == "{":
            stack.append(i)
        elif c == "}" and stack:
            blocks[stack.pop()] = i
    opens = sorted(blocks)
    seen = {}
    for match in declaration.finditer(text):
        name, at = match.group(1), match.start(1)
        if not is_declaration(text[:at]):
            continue
        if parameter_list_depth(text, at) > 0:
            # A parameter: the body that follows its closing parenthesis, unless a `;` comes first.
            rest = text.find("{", at)
            semicolon = text.find(";", at)
            if rest < 0 or (0 <= semicolon < rest and parameter_list_depth(text, semicolon) == 0):
                continue
            seen.setdefault(name, []).append((rest, blocks.get(rest, len(text))))
            continue
        enclosing = [start for start in opens if start < at < blocks[start]]
        seen.setdefault(name, []).append((at, blocks[enclosing[-1]] if enclosing else len(text)))
    return seen


def parameter_list_depth(text, at):
    """How many parentheses are open at `at` since the last brace or semicolon before it."""
    depth = 0
    for c in reversed(text[max(text.rfind("{", 0, at), text.rfind("}", 0, at), text.rfind(";", 0, at)) + 1:at]):
        depth += c == "("
        depth -= c == ")"
    return max(depth, 0)


# What stands before a name when it is declared rather than called: a type.
KEYWORDS_BEFORE_CALLS = {"return", "else", "co_return", "co_await", "co_yield", "throw", "case", "do", "and", "or",
                         "not"}


def is_declaration(before):
    before = before.rstrip()
    if not before or before.endswith("&&"):
        return False
    last_word = re.search(r"\w+$", before)
    return (before[-1].isalnum() or before[-1] in "_>*&") and not (last_word and last_word.group(0) in KEYWORDS_BEFORE_CALLS)


def is_terminal_output(rest):
    arguments = rest.split(")", 1)[0]
    return re.search(r"\b(?:stderr|stdout)\b", arguments) is not None


for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp") or path.relative_to(src).parts[0] == "platform":
        continue
    text = string.sub('""', comment.sub("", path.read_text(errors="replace")))
    own = scopes_of(text)
    tool = path.relative_to(src).as_posix() in BUILD_TOOLS
    offset = 0
    for number, line in enumerate(text.splitlines(True), 1):
        start, offset = offset, offset + len(line)
        names = [name for name in qualified.findall(line) if name not in FILESYSTEM_TYPES]
        for match in bare_call.finditer(line):
            name = match.group(1)
            qualified_call = match.group(0).startswith(("::", "std::"))
            at = start + match.start(1)
            in_scope = any(begin <= at <= end for begin, end in own.get(name, []))
            if not qualified_call and (in_scope or is_declaration(line[:match.start(1)])):
                continue
            if is_terminal_output(line[match.end():]):
                continue
            names.append(name)
        if not tool and not line.lstrip().startswith("#"):
            names += [match.group(0) for match in FILE_STREAMS.finditer(line)]
        alias = other_name.search(line)
        if alias and alias.group(1) != "fs":
            names.append(alias.group(0))
        for name in names:
            faults.append(f"{path}:{number}: {name} reaches the system around platform/ (use or add a platform/ function)")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
