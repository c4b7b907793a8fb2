#pragma once
// The environment the runtime operations see: variables, the working directory, and the directory
// that system-wide programs are installed under. The engine owns one; the operations read nothing of
// the process environment any other way, and every child they start gets exactly these variables.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl::platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value as held, an empty value included.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
    // Every variable, in the order the environment lists them.
    virtual std::vector<std::pair<std::string, std::string>> entries() const = 0;
    virtual std::optional<std::filesystem::path> current_dir() const = 0;
    // "/" for the running system; system-wide install places (/usr, /usr/local) are taken below it.
    virtual std::filesystem::path system_root() const = 0;
};

// The running process's own environment, read afresh on every call.
std::shared_ptr<const Environment> process_environment();

}  // namespace hl::platform
