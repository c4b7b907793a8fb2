#!/usr/bin/env python3
"""The source checks themselves: each is run on a small tree with planted files, and must name every
planted violation and nothing in the files that only look like one.

    planted_forms_test.py <folder of check_layers.py and check_table_stores.py>"""
import pathlib
import re
import subprocess
import sys
import tempfile

checks = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent)
failures = []

# Layer check: each planted line ends in `// caught`; nothing else in the files may be named.
LAYER_FILES = {
    "providers/planted_calls.cpp": """
#include <filesystem>
#include <fstream>
namespace fs = std::filesystem;
bool present(const fs::path& p) {
    return exists(p);  // caught
}
void move(const fs::path& a, const fs::path& b, bool first) {
    if (first) (void)a;
    else rename(a, b);  // caught
}
void save(const fs::path& p) {
    std::ofstream out(p);  // caught
    std::ifstream in(p);  // caught
}
int start(pid_t* pid, char* const* argv) {
    return posix_spawnp(pid, argv[0], nullptr, nullptr, argv, nullptr);  // caught
}
""",
    # A parameter named like a call covers its own function only, not the next one.
    "providers/planted_scopes.cpp": """
#include <filesystem>
#include <functional>
namespace fs = std::filesystem;
using Step = std::function<bool(const fs::path&, const fs::path&)>;
bool put_back(const fs::path& a, const fs::path& b, const Step& rename) {
    return rename(a, b);
}
bool prototype(const fs::path& a, const Step& remove);
void later(const fs::path& a, const fs::path& b) {
    rename(a, b);  // caught
    remove(a);  // caught
}
struct Statement {
    explicit Statement(int);
    void exec();
};
void own_statement() {
    Statement remove(1);
    remove.exec();
}
""",
}

# Table-store check: each planted file must be named, each clean one not.
SCHEMA = """
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS providers (id TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS prompts (id TEXT);
CREATE TABLE IF NOT EXISTS builtin_prompt_cache (id TEXT);
CREATE TABLE IF NOT EXISTS managed_mcp_servers (id TEXT);
CREATE TABLE IF NOT EXISTS config_change_commits (id TEXT);
CREATE TABLE IF NOT EXISTS managed_skills (id TEXT);
CREATE TABLE IF NOT EXISTS pending_state_markers (id TEXT);
)sql";
"""
TABLE_FILES = {
    "storage/app_db.cpp": (SCHEMA, False),
    "storage/provider_table.cpp": ('auto q = "UPDATE OR REPLACE providers SET id = ?";', False),
    "providers/quoted_name.cpp": ('auto q = "SELECT id FROM \\"providers\\"";', True),
    "providers/backquoted_schema.cpp": ('auto q = "DELETE FROM main.`providers`";', True),
    "providers/adjacent_literals.cpp": ('auto q = "SELECT id FROM "\n    "providers WHERE id = ?";', True),
    "providers/adjacent_across_comment.cpp": ('auto q = "DELETE FROM " /* the table */ "providers";', True),
    "providers/update_or_replace.cpp": ('auto q = "UPDATE OR REPLACE providers SET id = ?";', True),
    "providers/positional_insert.cpp": ('auto q = "INSERT INTO " "prompts VALUES (?)";', True),
    "providers/created_elsewhere.cpp": ('auto q = "CREATE TABLE \\"side_table\\" (id TEXT)";', True),
    "providers/url_in_literal.cpp": ('auto u = "http://x"; auto q = "SELECT 1";  // FROM providers', False),
    # Quayline's reader may read its own providers table, and only that.
    "imports/quayline_operations.cpp": ('auto q = "SELECT id,name,settings_config FROM providers";', False),
}
TABLE_FILES_AFTER = {
    "imports/quayline_operations.cpp": (TABLE_FILES["imports/quayline_operations.cpp"][0] +
                                        '\nauto w = "DELETE FROM providers";', True),
}


def run(check, tree):
    result = subprocess.run([sys.executable, str(checks / check), str(tree)], capture_output=True, text=True)
    return result.returncode, result.stdout


def write(tree, files):
    for name, text in files.items():
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


# Pair writer check: each planted line ends in `// caught`; the writer's own file may write the pair.
PAIR_FILES = {
    "skills/planted_writes.cpp": """
void toggle(const fs::path& home, const std::string& text) {
    const platform::PairWriterPass pass;  // caught
    using Pass = hl::platform::PairWriterPass;  // caught
    write_file_atomic(home / "AGENTS.md", text);
    // a PairWriterPass in a comment is no pass
}
""",
    "backups/pair_write_order.cpp": """
void write_codex_pair(const fs::path& home, const PairTexts& read, const PairTexts& target) {
    const platform::PairWriterPass pass;
}
""",
}


def judge_marked(check, tree, files):
    """Runs `check` on `tree`, which holds `files`: it must name each line that ends in `// caught`, and
    nothing else."""
    status, output = run(check, tree)
    expected = {f"{tree / name}:{number}" for name, text in files.items()
                for number, line in enumerate(text.splitlines(), 1) if line.endswith("// caught")}
    named = {":".join(line.split(":")[:2]) for line in output.splitlines()}
    failures.extend(f"{check} missed {where}" for where in sorted(expected - named))
    failures.extend(f"{check} named what is no violation: {line}" for line in output.splitlines()
                    if ":".join(line.split(":")[:2]) not in expected)
    if status == 0:
        failures.append(f"{check} passed a tree with violations")

with tempfile.TemporaryDirectory() as folder:
    tree = pathlib.Path(folder) / "layers"
    order = dict.fromkeys(re.findall(r'^    "([a-z_]+)": \{', (checks / "check_layers.py").read_text(), re.M))
    write(tree, {"README.md": "".join(f"- `{name}/` — planted\n" for name in order), **LAYER_FILES})
    judge_marked("check_layers.py", tree, LAYER_FILES)

    for files in (TABLE_FILES, {**TABLE_FILES, **TABLE_FILES_AFTER}):
        tree = pathlib.Path(folder) / "tables"
        write(tree, {name: text for name, (text, _) in files.items()})
        status, output = run("check_table_stores.py", tree)
        for name, (_, planted) in files.items():
            caught = any(line.startswith(f"{tree / name}:") for line in output.splitlines())
            if caught != planted:
                failures.append(f"check_table_stores.py {'missed' if planted else 'named'} {name}")
        if status == 0:
            failures.append("check_table_stores.py passed a tree with violations")

    tree = pathlib.Path(folder) / "pair"
    write(tree, PAIR_FILES)
    judge_marked("check_pair_writer.py", tree, PAIR_FILES)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
