/*
 * Puts the Environment interface over the live process: variables come through env_value and
 * environment_entries on each call, a working directory that can't be read becomes nothing, and
 * the system root is fixed at "/".
 */
#include "platform/host_environment.h"

#include <system_error>

#include "platform/environment.h"

namespace hl::platform {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override { return env_value(std::string(name).c_str()); }
    std::vector<std::pair<std::string, std::string>> entries() const override { return environment_entries(); }
    std::optional<std::filesystem::path> current_dir() const override {
        std::error_code error;
        auto path = std::filesystem::current_path(error);
        if (error) return std::nullopt;
        return path;
    }
    std::filesystem::path system_root() const override { return "/"; }
};

}  // namespace

std::shared_ptr<const Environment> process_environment() {
    // One shared instance, built on the first call; it holds no state of its own.
    static const auto instance = std::make_shared<const ProcessEnvironment>();
    return instance;
}

}  // namespace hl::platform
