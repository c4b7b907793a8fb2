/*
 * Works out which Codex home a running process uses by reading its environment, and compares homes
 * with links resolved, so a stop can tell a Codex of one home from one of another.
 * process_codex_home gives the raw path, same_codex_home normalises both sides, and
 * works_in_codex_home combines the two.
 */
#include "runtime/codex_process_home.h"

#include "platform/system_paths.h"
#include "util/text.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// The path with links resolved where it exists, else as written without "."/"..".
fs::path comparable(const fs::path& path) {
    // If nothing exists, "/home/u/./.codex/../.codex" compares as "/home/u/.codex".
    if (auto final = platform::final_path(path)) return *final;
    if (auto weakly = platform::weakly_final_path(path)) return *weakly;
    return path.lexically_normal();
}

}  // namespace

std::optional<fs::path> process_codex_home(const platform::ProcessInspector& inspector, pid_t pid) {
    const auto variables = inspector.environment(pid);
    if (!variables) return std::nullopt;
    if (auto home = variables->find("CODEX_HOME"); home != variables->end() && !is_blank(home->second)) {
        const fs::path path(home->second);
        // A relative CODEX_HOME is resolved against the process's own working directory:
        // CODEX_HOME=work/.codex in /srv gives /srv/work/.codex.
        if (path.is_absolute()) return path;
        const auto workdir = inspector.working_directory(pid);
        if (!workdir) return std::nullopt;
        return *workdir / path;
    }
    // CODEX_HOME counts as unset when it is blank, but HOME is used whenever it is not empty.
    if (auto home = variables->find("HOME"); home != variables->end() && !home->second.empty())
        return fs::path(home->second) / ".codex";
    if (auto home = platform::account_home_dir()) return *home / ".codex";
    return std::nullopt;
}

bool same_codex_home(const fs::path& a, const fs::path& b) { return comparable(a) == comparable(b); }

bool works_in_codex_home(const platform::ProcessInspector& inspector, pid_t pid, const fs::path& codex_home) {
    const auto home = process_codex_home(inspector, pid);
    return home && same_codex_home(*home, codex_home);
}

}  // namespace hl
