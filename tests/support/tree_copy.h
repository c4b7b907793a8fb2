#pragma once
// A copy of a directory tree, put back in place on demand: what a test's cases each start from, or
// what a kill left, without making it again. The copy has new inode numbers and times.
#include <filesystem>

#include "support/temp_dir.h"

namespace hl::test {

inline constexpr auto kTreeCopyOptions =
    std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks;

// Copies what is inside `from` into the directory `to`, which is made.
inline void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directory(to);
    std::filesystem::copy(from, to, kTreeCopyOptions);
}

// Empties `root` and fills it from `copy`. Nothing may hold a file of it open.
inline void put_tree_back(const std::filesystem::path& copy, const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(entry.path());
    std::filesystem::copy(copy, root, kTreeCopyOptions);
}

// What is inside `root` now, kept aside to be put back there as often as asked.
class TreeCopy {
public:
    explicit TreeCopy(std::filesystem::path root) : root_(std::move(root)) { copy_tree(root_, store_ / "tree"); }
    void put_back() const { put_tree_back(store_ / "tree", root_); }

private:
    std::filesystem::path root_;
    TempDir store_;
};

}  // namespace hl::test
