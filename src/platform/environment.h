#pragma once
// The process environment as the program reads it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hl::platform {

// The variable's value; an empty value counts as unset, as the XDG rules say.
std::optional<std::string> env_non_empty(const char* name);
// The variable's value as the environment holds it, empty included.
std::optional<std::string> env_value(const char* name);
// Every variable in the order the process environment lists them.
std::vector<std::pair<std::string, std::string>> environment_entries();

}  // namespace hl::platform
