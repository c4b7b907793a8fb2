/*
 * Unit tests of the two orderings applied to backups: records ordered by their createdAt time,
 * newest first, and backup directory paths ordered by their last component, greatest first. Each
 * test builds a small input, sorts it in place and compares the whole resulting order.
 */
#include <gtest/gtest.h>

#include "backups/backup_orderings.h"

namespace hl {
namespace {

std::vector<std::string> ids(const std::vector<BackupRecord>& records) {
    std::vector<std::string> out;
    for (const BackupRecord& record : records) out.push_back(record.id);
    return out;
}

TEST(SortBackupsByCreatedAt, NewestFirstMissingLastTiesKeepOrder) {
    std::vector<BackupRecord> records;
    // "none" has no createdAt and "number" has a non-string one, so both go after the dated
    // records. They keep their input order there, and so do first-a and first-b, which share a
    // time.
    for (const Json& json : std::vector<Json>{
             {{"id", "none"}},
             {{"id", "first-a"}, {"createdAt", "2026-03-01T10:00:00.000000Z"}},
             {{"id", "number"}, {"createdAt", 5}},
             {{"id", "second"}, {"createdAt", "2026-03-02T10:00:00.000000Z"}},
             {{"id", "first-b"}, {"createdAt", "2026-03-01T10:00:00.000000Z"}},
         }) {
        records.push_back(backup_record_from_json(json));
    }
    sort_backups_by_created_at(records);
    EXPECT_EQ(ids(records), (std::vector<std::string>{"second", "first-a", "first-b", "none", "number"}));

    std::vector<BackupRecord> empty;
    // An empty vector is accepted and stays empty.
    sort_backups_by_created_at(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(SortBackupDirsByName, GreatestNameFirstNamelessLast) {
    namespace fs = std::filesystem;
    std::vector<fs::path> dirs = {"/b/database", "/b/..", "/b/20260301100000000001", "/",
                                  "/b/20260302100000000000/", "/b/20260301100000000000"};
    // "database" is the greatest name, so it comes first. The trailing slash does not hide
    // 20260302…, which still sorts by that name. "/b/.." and "/" end the list in their input
    // order.
    sort_backup_dirs_by_name(dirs);
    EXPECT_EQ(dirs, (std::vector<fs::path>{"/b/database", "/b/20260302100000000000/", "/b/20260301100000000001",
                                           "/b/20260301100000000000", "/b/..", "/"}));
}

}  // namespace
}  // namespace hl
