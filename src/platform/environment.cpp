/*
 * Reads the process environment: single variables through getenv, copied into owned strings, and
 * the whole list by walking environ in order.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace hl::platform {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> env_non_empty(const char* name) {
    auto value = env_value(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::vector<std::pair<std::string, std::string>> environment_entries() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // Entries with no '=' or an empty name are skipped; the value is everything after the
        // first '=', so "A=b=c" gives A and "b=c".
        if (equals == nullptr || equals == *entry) continue;
        entries.emplace_back(std::string(const_cast<const char*>(*entry), equals), std::string(equals + 1));
    }
    return entries;
}

}  // namespace hl::platform
