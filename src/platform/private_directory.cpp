/*
 * Creates directories with chosen permission bits through the file-call table, and narrows an
 * existing path to owner-only rights. create_directories_with_mode makes each missing ancestor
 * first, recursing up to the first that exists. create_private_directories and make_directories
 * are that same function with 0700 and 0777. create_unique_directory keeps trying random names
 * until mkdir succeeds.
 */
#include "platform/private_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/random_bytes.h"
#include "util/app_error.h"

namespace hl {

void create_private_directory(const std::filesystem::path& path) {
    // The mode is given to mkdir itself so the directory is never visible with wider rights; the umask
    // can only narrow it.
    check_os(platform::file_system_calls().mkdir(path.c_str(), 0700) == 0);
}

std::filesystem::path create_unique_directory(const std::filesystem::path& parent, std::string_view prefix) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each name is six random characters from the 62 of kAlphabet. Only EEXIST is retried, and a
    // collision at attempt 100 throws, so at most 101 names are tried.
    for (int attempt = 0;; ++attempt) {
        unsigned char random[6];
        platform::fill_random(random, sizeof random);
        std::string name(prefix);
        for (unsigned char byte : random) name += kAlphabet[byte % kAlphabet.size()];
        std::filesystem::path path = parent / name;
        if (platform::file_system_calls().mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST || attempt >= 100) throw AppError::io(errno);
    }
}

void create_directories_with_mode(const std::filesystem::path& path, unsigned mode) {
    if (path.empty()) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw AppError::io(ENOTDIR);
        return;
    }
    if (errno != ENOENT) throw AppError::io(errno);
    const std::filesystem::path parent = path.parent_path();
    // Ancestors are made before the path itself; the parent != path test stops the recursion at a
    // root, whose parent is itself.
    if (!parent.empty() && parent != path) create_directories_with_mode(parent, mode);
    // Another process may have made it meanwhile; that one counts.
    if (platform::file_system_calls().mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        throw AppError::io(errno);
    }
}

void create_private_directories(const std::filesystem::path& path) { create_directories_with_mode(path, 0700); }

void make_directories(const std::filesystem::path& path) {
    try {
        create_directories_with_mode(path, 0777);
    } catch (const AppError& failure) {
        throw with_file_named(path, failure);
    }
}

void keep_private(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw AppError::io(errno);
    // Nothing changes when group and others already have no bits. Otherwise a folder gets exactly
    // 0700 and anything else 0600, which replaces all of its other bits.
    if ((info.st_mode & 077) == 0) return;
    const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
    check_os(platform::file_system_calls().chmod(path.c_str(), mode) == 0);
}

}  // namespace hl
