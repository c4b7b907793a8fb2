// Copies of the program database before an import: their names, their folder and their content.
#include <regex>

#include "storage/database_snapshot.h"
#include "storage/app_db.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

// Adds provider rows to the program database and reads them back from a copy, so the copy's
// content can be compared with the live database.
class DatabaseSnapshotTest : public CodexHomeTest {
protected:
    void add_provider(const std::string& id) {
        auto db = open_app_db(engine().paths);
        db.exec("INSERT INTO providers (id, provider_name, base_url, model, created_at, updated_at) VALUES ('" + id +
                "', 'P', 'https://p.test', 'm', 't', 't')");
    }
    // Opens the copy read-only and returns its provider ids sorted and joined with commas.
    // COALESCE turns an empty table into "" rather than NULL.
    static std::string provider_ids(const fs::path& database) {
        SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT COALESCE(group_concat(id, ','), '') FROM (SELECT id FROM providers ORDER BY id)")
            .getString();
    }
};

TEST_F(DatabaseSnapshotTest, CopiesTheWholeDatabaseUnderATimedSluggedName) {
    add_provider("a");
    add_provider("b");
    // With the folder gone, the snapshot itself must create the folder and its parent.
    fs::remove_all(backups_dir());  // the folder and its parent come back with the first copy

    const fs::path copy = snapshot_app_database(engine().paths, "Before Tidewell Import!");
    EXPECT_EQ(copy.parent_path(), engine().paths.backups_dir / "database");
    // The name is a prefix, then 8, 6 and 6 digits of time, then the reason in lower case. Spaces
    // become hyphens and "!" is dropped: "Before Tidewell Import!" becomes
    // "before-tidewell-import".
    EXPECT_TRUE(std::regex_match(copy.filename().string(),
                                 std::regex(R"(zereze-\d{8}-\d{6}-\d{6}-before-tidewell-import\.sqlite)")))
        << copy;
    EXPECT_EQ(provider_ids(copy), "a,b");

    // Later changes stay out of an earlier copy.
    add_provider("c");
    // "c" was added after the copy was taken, so the copy still lists only a and b.
    EXPECT_EQ(provider_ids(copy), "a,b");
}

TEST_F(DatabaseSnapshotTest, ReasonsWithoutIdentifierCharactersAndRepeatedCopies) {
    // A reason with no letters or digits, like an empty one, falls back to "backup". Two copies
    // made at once with the same reason still get different names.
    const fs::path first = snapshot_app_database(engine().paths, "?!*");
    const fs::path second = snapshot_app_database(engine().paths, "?!*");
    EXPECT_TRUE(first.filename().string().ends_with("-backup.sqlite")) << first;
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_TRUE(fs::is_regular_file(second));
    EXPECT_TRUE(snapshot_app_database(engine().paths, "").filename().string().ends_with("-backup.sqlite"));
}

TEST_F(DatabaseSnapshotTest, AFolderThatCannotBeMadeIsTheFileSystemError) {
    // A plain file at the folder's path makes directory creation fail, which surfaces as an Io
    // error carrying the OS message.
    write_file(engine().paths.backups_dir / "database", "a file where the folder belongs");
    EXPECT_APP_ERROR_KIND(snapshot_app_database(engine().paths, "x"), ErrorKind::Io, testing::HasSubstr("os error"));
}

}  // namespace
}  // namespace hl::test
