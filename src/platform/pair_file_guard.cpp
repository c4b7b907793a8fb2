/*
 * Decides whether a change to a file named config.toml or auth.json may go ahead. Registered homes
 * are kept in one process-wide set under a mutex, each in its normalized and canonical form, and a
 * per-thread count of live PairWriterPass objects lets the writer through. Outside a pass, a path
 * whose folder matches a home, or that is reached through a link at a home's file, is handed to
 * the current report function; with no report function set, it is printed and the process aborts.
 */
#include "platform/pair_file_guard.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/posix_files.h"

namespace hl::platform {
namespace {

namespace fs = std::filesystem;

// Kept per thread, so a pass on one thread never lets another thread's write through; nested
// passes simply count up.
thread_local int passes = 0;

std::mutex& homes_lock() {
    static std::mutex lock;
    return lock;
}

std::set<fs::path>& homes() {
    static std::set<fs::path> all;
    return all;
}

StrayPairWriteReport& report() {
    static StrayPairWriteReport current;
    return current;
}

bool is_pair_file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return std::strcmp(name, "config.toml") == 0 || std::strcmp(name, "auth.json") == 0;
}

// The folder's own form and, where it exists, its canonical one.
std::set<fs::path> forms_of(const fs::path& folder) {
    // Both forms are kept because a folder may be named either way; if weakly_canonical fails,
    // only the normalized form is left.
    std::set<fs::path> forms{folder.lexically_normal()};
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(folder, error);
    if (!error) forms.insert(canonical);
    return forms;
}

bool names_protected_file(const fs::path& path) {
    const fs::path name = path.filename();
    const std::set<fs::path> folder = forms_of(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    const std::lock_guard lock(homes_lock());
    for (const fs::path& home : homes()) {
        if (folder.contains(home)) return true;
        // Written through a link in the home: the far end is the home's file too.
        struct stat info {};
        const fs::path in_home = home / name;
        // Only a link standing at the home's own file name matters; a regular file there, or
        // nothing, moves on to the next home.
        if (::lstat(in_home.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        try {
            const fs::path far_end = resolve_link_target(in_home);
            if (far_end.filename() != name) continue;
            // The far end must carry the same file name. For example, home/auth.json linking to
            // /x/auth.json protects /x/auth.json, and never /x/config.toml.
            for (const fs::path& form : forms_of(far_end.parent_path()))
                if (folder.contains(form)) return true;
        } catch (...) {
        }
    }
    return false;
}

}  // namespace

#ifdef HARBORLITE_GUARD_PAIR_FILES
bool pair_file_guard_built() { return true; }
#else
bool pair_file_guard_built() { return false; }
#endif

void register_codex_home(const fs::path& home) {
    if (!pair_file_guard_built() || home.empty()) return;
    std::set<fs::path> forms = forms_of(home);
    const std::lock_guard lock(homes_lock());
    homes().merge(forms);
}

PairWriterPass::PairWriterPass() { ++passes; }
PairWriterPass::~PairWriterPass() { --passes; }

bool pair_file_change_allowed(const char* call, const char* path) {
    if (!pair_file_guard_built() || passes > 0 || path == nullptr || !is_pair_file_name(path)) return true;
    if (!names_protected_file(fs::path(path))) return true;
    const std::string text = std::string(call) + " of " + path + " outside the pair's writer (write_codex_pair)";
    if (report()) {
        report()(text);
    } else {
        std::fprintf(stderr, "stray write of Codex's files: %s\n", text.c_str());
        std::abort();
    }
    return false;
}

StrayPairWriteReport set_stray_pair_write_report(StrayPairWriteReport next) { return std::exchange(report(), std::move(next)); }

}  // namespace hl::platform
