#pragma once
// Copies of the program database taken before providers from elsewhere are written into it: the
// user's way back from an import that went wrong. Nothing lists or restores them; only the copy of a
// write that did not happen is removed, by the call that took it.

#include <filesystem>
#include <string>
#include <string_view>

namespace hl {

struct AppPaths;

// Copies zereze.db through SQLite's online backup to
// backups/database/zereze-<local %Y%m%d-%H%M%S-%6f>-<slug of reason, else "backup">.sqlite and gives
// that path. Io error when the folder can't be made, Sqlite error when the copy fails.
std::filesystem::path snapshot_app_database(const AppPaths& paths, std::string_view reason);

// The copy of one write's database, taken right before the write's transaction: kept from keep() on,
// called just before the commit (from there the change may have happened); otherwise the write did not
// happen, and the copy goes with this object where it still holds what was copied, with the folder it
// made where that is empty. A copy that fails part-way is removed at once and is the error.
class DatabaseCopy {
public:
    DatabaseCopy(const AppPaths& paths, std::string_view reason);
    ~DatabaseCopy();
    DatabaseCopy(const DatabaseCopy&) = delete;
    DatabaseCopy& operator=(const DatabaseCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    std::string sha256_;
    bool made_folder_ = false;
    bool kept_ = false;
};

}  // namespace hl
