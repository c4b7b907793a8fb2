#include "platform/system_paths.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "util/app_error.h"

namespace hl::platform {

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path()) return std::nullopt;
    return executable.parent_path();
}

std::filesystem::path running_executable() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw AppError::io(error.value());
    return executable;
}

}  // namespace hl::platform
