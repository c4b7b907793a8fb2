#pragma once
// The order of the Codex installation list.

#include <vector>

#include "runtime/installations.h"

namespace hl {

// Those with a version first, then by source, then by path, both by exact bytes; <0, 0 or >0.
int compare_runtime_installations(const CodexInstallation& a, const CodexInstallation& b);
void sort_runtime_installations(std::vector<CodexInstallation>& records);

}  // namespace hl
