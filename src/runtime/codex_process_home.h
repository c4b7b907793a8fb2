#pragma once
// Which Codex home a running process works in, told from its environment as the Codex CLI picks its
// home: a Codex of one home is none of another home's business.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/process_table.h"

namespace hl {

// CODEX_HOME unless blank (a relative one from the process's working directory), else .codex in its
// HOME (the account's home when HOME is empty or unset). Nothing when its environment can't be read:
// another user's process, which works in no home of this user's and can't be ended by us either.
std::optional<std::filesystem::path> process_codex_home(const platform::ProcessInspector& inspector, pid_t pid);

// Whether two paths name one Codex home (links resolved where they exist).
bool same_codex_home(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the process works in `codex_home` (links resolved on both sides where they exist).
bool works_in_codex_home(const platform::ProcessInspector& inspector, pid_t pid, const std::filesystem::path& codex_home);

}  // namespace hl
