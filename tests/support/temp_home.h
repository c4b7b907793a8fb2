#pragma once
// An environment in which the program's data, its key file and the Codex home all live inside one
// temporary directory.

#include <filesystem>
#include <list>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace hl::test {

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and CODEX_HOME inside one temporary directory;
// LOCALAPPDATA, USERPROFILE and APPDATA unset. set() changes further variables until the end of the scope.
class TempHome {
public:
    TempHome() {
        set("HOME", (root() / "home").string());
        set("XDG_DATA_HOME", (root() / "data").string());
        set("XDG_CONFIG_HOME", (root() / "config").string());
        set("CODEX_HOME", codex_home().string());
        set("LOCALAPPDATA", std::nullopt);
        set("USERPROFILE", std::nullopt);
        set("APPDATA", std::nullopt);
        std::filesystem::create_directories(root() / "home");
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Later guards restore first, so a variable set twice ends with its original value.
        env_.emplace_front(name.c_str(), value ? value->c_str() : nullptr);
    }
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path data_dir() const { return root() / "data" / "Harborlite"; }
    std::filesystem::path codex_home() const { return root() / "codex"; }
    std::filesystem::path key_dir() const { return root() / "config" / "Harborlite"; }

private:
    TempDir dir_;
    std::list<ScopedEnv> env_;
};

}  // namespace hl::test
