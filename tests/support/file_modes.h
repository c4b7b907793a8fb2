#pragma once
// File modes in tests: the umask for one scope, a path's permission bits, and commands run as another,
// unprivileged user.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace hl::test {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The permission bits of what `path` names (links followed); -1 when it can't be examined.
inline int mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Runs `script` with /bin/sh as the user nobody; its exit status, or nothing when this process can't
// change to another user (not root, or no setpriv), for tests that then skip.
inline std::optional<int> run_as_nobody(const std::string& script) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
    std::string quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const int status = std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c " + quoted +
                                    " >/dev/null 2>&1").c_str());
    if (status == -1 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace hl::test
