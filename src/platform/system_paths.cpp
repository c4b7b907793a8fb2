/*
 * Answers path questions from the operating system: realpath for final paths, /proc/self/exe for
 * the running program, and HOME or the password database for the home directory. weakly_final_path
 * resolves the leading part of a path that exists through final_path and appends the remaining
 * parts unresolved.
 */
#include "platform/system_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/environment.h"
#include "util/app_error.h"

namespace hl::platform {

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

std::optional<std::filesystem::path> weakly_final_path(const std::filesystem::path& path) {
    std::filesystem::path existing;
    auto part = path.begin();
    for (; part != path.end(); ++part) {
        std::filesystem::path next = existing / *part;
        struct stat info {};
        // Stops at the first part that is missing or that sits under something other than a
        // directory. Any other stat failure, such as EACCES, makes the whole answer nothing.
        if (::stat(next.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) break;
            return std::nullopt;
        }
        existing = std::move(next);
    }
    std::filesystem::path result;
    // When not even the first part exists, existing stays empty and the result is built from the
    // unresolved parts alone.
    if (!existing.empty()) {
        std::optional<std::filesystem::path> resolved = final_path(existing);
        if (!resolved) return std::nullopt;
        result = std::move(*resolved);
    }
    // For a/b/c where only a/b exists and resolves to /x/y, the result is /x/y/c. The lexical
    // normalization then removes any "." and ".." among the appended parts.
    for (; part != path.end(); ++part) result /= *part;
    return result.lexically_normal();
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    if (path.is_absolute()) return path;
    std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    if (!current) throw AppError::io(errno);
    return std::filesystem::path(current.get()) / path;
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

std::optional<std::filesystem::path> account_home_dir() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1), so the buffer then starts at 4096 bytes.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry didn't fit, so the buffer doubles. Once it reaches 1 MiB, an
        // ERANGE falls through to the check below and gives nothing.
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
            return std::nullopt;
        return std::filesystem::path(found->pw_dir);
    }
}

std::optional<std::filesystem::path> user_home_dir() {
    if (auto home = env_non_empty("HOME")) return std::filesystem::path(*home);
    return account_home_dir();
}

}  // namespace hl::platform
