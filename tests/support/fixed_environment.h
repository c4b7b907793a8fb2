#pragma once
// An environment given whole: the variables, working directory and system root a test chooses. The
// operations see nothing of the test process's own environment, so no test needs setenv and none sees
// the machine's own programs.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_environment.h"

namespace hl::test {

class FixedEnvironment final : public platform::Environment {
public:
    void set(const std::string& name, const std::string& value) {
        unset(name);
        variables_.emplace_back(name, value);
    }
    void unset(const std::string& name) {
        std::erase_if(variables_, [&](const auto& entry) { return entry.first == name; });
    }
    std::optional<std::string> get(std::string_view name) const override {
        for (const auto& [key, value] : variables_)
            if (key == name) return value;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> entries() const override { return variables_; }
    std::optional<std::filesystem::path> current_dir() const override { return cwd_; }
    std::filesystem::path system_root() const override { return root_; }

    std::optional<std::filesystem::path> cwd_;
    std::filesystem::path root_ = "/nonexistent-system-root";

private:
    std::vector<std::pair<std::string, std::string>> variables_;
};

}  // namespace hl::test
