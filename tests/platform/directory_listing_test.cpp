/*
 * Tests the platform directory listings. The strict list_directory and the lenient
 * list_directory_if_readable should both give each entry with its type. search_tree should walk to
 * a given depth and stop when its callback returns false. Failures come either from real paths or
 * from FaultySystemCalls making opendir fail with EACCES. Listings are compared through named,
 * which sorts them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/directory_listing.h"
#include "platform/file_tree.h"
#include "support/app_error_assertions.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

// Reduces each entry to its filename and type, then sorts, so the checks don't depend on the order
// the directory gives its entries in.
std::vector<std::pair<std::string, EntryType>> named(std::vector<platform::DirectoryEntry> entries) {
    std::vector<std::pair<std::string, EntryType>> names;
    for (const platform::DirectoryEntry& entry : entries) names.emplace_back(entry.path.filename(), entry.type);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DirectoryListing, GivesEachEntryWithItsOwnType) {
    test::TempDir dir;
    test::write_file(dir / "folder" / "file", "x");
    fs::create_directory(dir / "folder" / "sub");
    fs::create_symlink(dir / "folder" / "sub", dir / "folder" / "link");
    // The link inside the folder keeps its own type, Link, even though it names a directory; only
    // the listed path itself is followed.
    const std::vector<std::pair<std::string, EntryType>> expected{
        {"file", EntryType::File}, {"link", EntryType::Link}, {"sub", EntryType::Directory}};
    EXPECT_EQ(named(platform::list_directory(dir / "folder")), expected);
    EXPECT_EQ(named(platform::list_directory_if_readable(dir / "folder")), expected);
    // A link to a directory is listed as the directory it names.
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    EXPECT_EQ(named(platform::list_directory(dir / "folder-link")), expected);
}

// Missing, a file in the way, and a listing the call table makes fail: the strict listing names the
// directory, the lenient one has nothing.
TEST(DirectoryListing, AFailureNamesTheDirectoryOrLeavesNothing) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_APP_ERROR_KIND((void)platform::list_directory(dir / "missing"), ErrorKind::Io,
                          (dir / "missing").string() + ": No such file or directory (os error 2)");
    EXPECT_APP_ERROR_KIND((void)platform::list_directory(dir / "file"), ErrorKind::Io,
                          (dir / "file").string() + ": Not a directory (os error 20)");
    EXPECT_TRUE(platform::list_directory_if_readable(dir / "missing").empty());
    test::FaultySystemCalls failing({"opendir", 1, EACCES});
    EXPECT_APP_ERROR_KIND((void)platform::list_directory(dir / "folder"), ErrorKind::Io,
                          (dir / "folder").string() + ": Permission denied (os error 13)");
    // A fresh table arms opendir's first call again, so the lenient listing of a readable
    // directory gives nothing instead of throwing.
    test::FaultySystemCalls failing_again({"opendir", 1, EACCES});
    EXPECT_TRUE(platform::list_directory_if_readable(dir.path()).empty());
}

// A search stops where it is told, and does not enter directories at its depth.
TEST(DirectoryListing, SearchTreeKeepsToItsDepthAndStops) {
    test::TempDir dir;
    test::write_file(dir / "a" / "b" / "c" / "deep", "x");
    test::write_file(dir / "a" / "shallow", "x");
    std::vector<std::string> seen;
    // With depth 2, a is visited at depth one, and a/b and a/shallow at depth two; a/b sits at the
    // depth, so a/b/c is never reached.
    platform::search_tree(dir.path(), 2, [&](const fs::path& path, EntryType) {
        seen.push_back(path.lexically_relative(dir.path()).string());
        return true;
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/b", "a/shallow"}));
    int visits = 0;
    // The callback returns true on the first visit (1 < 2) and false on the second, so the search
    // stops after exactly two visits.
    platform::search_tree(dir.path(), 9, [&](const fs::path&, EntryType) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
}

}  // namespace
}  // namespace hl
