/*
 * Tests of the backup store: listing records under a home filter, with unreadable backups listed
 * last, pruning each home group to the retention limit, reading that limit from the state file,
 * the set_backup_limit operation, and open_backup's lookup of one id. The place helper lays
 * backups out by hand, so a record can be missing, damaged or inconsistent with its directory.
 * Operations run through run_operation on the fixture's engine, and backup_names gives the names
 * left in the backups directory. A FaultySystemCalls guard makes renames fail, to show how a prune
 * that cannot remove backups reports it.
 */
#include <gmock/gmock.h>

#include "lib/operation_table.h"
#include "backups/backup_store.h"
#include "support/codex_home_fixture.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Fixture with helpers for hand-made backup directories.
class BackupStoreTest : public CodexHomeTest {
protected:
    // A backup directory with a hand-written record (or none, for `record` null).
    void place(const std::string& id, const Json& record) {
        const fs::path dir = engine_->paths.backups_dir / id;
        fs::create_directories(dir);
        // A string record is written as-is so damaged JSON can be placed. Other JSON is dumped,
        // and null leaves the directory without metadata.json.
        if (!record.is_null()) write_file(dir / "metadata.json", record.is_string() ? record.get<std::string>() : record.dump());
    }
    static std::vector<std::string> ids_of(const Json& list) {
        std::vector<std::string> ids;
        // A record without an id shows as "?" instead of throwing.
        for (const Json& record : list) ids.push_back(record.value("id", "?"));
        return ids;
    }
};

TEST_F(BackupStoreTest, ListsRecordsNewestFirstAndFiltersByCodexHome) {
    const std::string home = codex_home_.string();
    place("a", {{"id", "a"}, {"configDir", home}, {"createdAt", "2026-01-01T00:00:01.000000Z"}});
    // Extra slashes and "." after the home still match it: "b" passes the home filter below.
    place("b", {{"id", "b"}, {"configDir", home + "//./"}, {"createdAt", "2026-01-02T00:00:00.000000Z"}});
    place("c", {{"id", "c"}, {"configDir", "/elsewhere"}, {"createdAt", "2026-01-03T00:00:00.000000Z"}});
    // "d" has no configDir, so only the unfiltered listing shows it.
    place("d", {{"id", "d"}, {"createdAt", "2026-01-04T00:00:00.000000Z"}});
    // "e" has no createdAt, so it sorts after every dated record.
    place("e", {{"id", "e"}, {"configDir", home}});
    // "[1]" is valid JSON but not an object, and "{broken" does not parse. "database" has no
    // record and is no backup name, and stray.txt is a file, so neither is listed.
    place("20260101000000000006", Json("[1]"));
    place("20260101000000000007", Json("{broken"));
    place("database", nullptr);
    write_file(engine_->paths.backups_dir / "stray.txt", "{}");

    // A backup whose record can't be read is listed last under every filter, saying why; a directory not
    // named as a backup is no backup.
    EXPECT_THAT(ids_of(run_operation(*engine_, "list_backups", Json::object())),
                ElementsAre("d", "c", "b", "a", "e", "20260101000000000007", "20260101000000000006"));
    // Null, empty and blank filters all select the fixture's home, like naming it. This drops "c"
    // and "d" but never the two unreadable backups.
    for (const Json& filter : {Json(nullptr), Json(""), Json("  "), Json(home)}) {
        EXPECT_THAT(ids_of(run_operation(*engine_, "list_backups", {{"configDir", filter}})),
                    ElementsAre("b", "a", "e", "20260101000000000007", "20260101000000000006")) << filter;
    }
    const Json elsewhere = run_operation(*engine_, "list_backups", {{"configDir", "/elsewhere"}});
    EXPECT_THAT(ids_of(elsewhere), ElementsAre("c", "20260101000000000007", "20260101000000000006"));
    // Index 1 is "{broken", so the parse error's text follows the prefix. Index 2 is the array.
    EXPECT_THAT(elsewhere[1]["unreadable"].get<std::string>(), ::testing::StartsWith("its record metadata.json can't be read: "));
    EXPECT_EQ(elsewhere[2]["unreadable"], "its record metadata.json is not a JSON object");
    // A readable record carries no "unreadable" key.
    EXPECT_FALSE(elsewhere[0].contains("unreadable"));
}

// With a limit of 2, each home keeps its two newest. These records have no createdAt, so the
// greatest names win: …03 and …04 in each home.
TEST_F(BackupStoreTest, PruningKeepsTheNewestOfEachGroup) {
    write_file(engine_->paths.state_path, R"({"backupLimit": 2})");
    std::vector<std::string> expected;
    for (int i = 1; i <= 4; ++i) {
        // Appending i (1 to 4) gives a 20-digit id ending in i.
        const std::string one = "2026010100000000000" + std::to_string(i);
        const std::string two = "2026020100000000000" + std::to_string(i);
        place(one, {{"id", one}, {"configDir", "/home/one"}});
        place(two, {{"id", two}, {"configDir", "/home/two"}});
        if (i > 2) expected.insert(expected.end(), {one, two});
    }
    // The group "unknown": records without configDir (without a time, so the names decide).
    for (const std::string id : {"20250101000000000000", "20250101000000000001", "20250101000000000002"}) place(id, {{"id", id}});
    // Of the three ids, …00 is the oldest and goes.
    expected.insert(expected.end(), {"20250101000000000001", "20250101000000000002"});
    // Never deleted for a record that is missing, damaged or names another directory: a backup whose
    // record can't be read is listed as such, and the program database's copies are no backup.
    place("database", nullptr);
    place("20240101000000000000", nullptr);
    // "{}" parses but has no id.
    place("20240101000000000001", Json("{}"));
    place("20240101000000000002", Json("{broken"));
    expected.insert(expected.end(), {"database", "20240101000000000000", "20240101000000000001", "20240101000000000002"});
    // What removals cut short left is swept.
    place("20230101000000000000.removing", nullptr);

    // nullopt: pruning reported no backup it failed to remove.
    EXPECT_EQ(prune_backups(engine_->paths), std::nullopt);
    EXPECT_THAT(backup_names(), UnorderedElementsAreArray(expected));
}

TEST_F(BackupStoreTest, RetentionLimitFromState) {
    // 0 rises to 1, and 500 and the largest unsigned 64-bit value fall to 200. A negative, any
    // floating value (5.0 and 1e1 included), a string, no key or a non-object state all give 20.
    const std::vector<std::pair<std::string, long long>> cases = {
        {R"({"backupLimit": 0})", 1},    {R"({"backupLimit": 7})", 7},     {R"({"backupLimit": 500})", 200},
        {R"({"backupLimit": -3})", 20},  {R"({"backupLimit": 2.5})", 20},  {R"({"backupLimit": 5.0})", 20},
        {R"({"backupLimit": "5"})", 20}, {R"({"backupLimit": 1e1})", 20},  {R"({})", 20},
        {R"([])", 20},                   {R"({"backupLimit": 18446744073709551615})", 200},
    };
    for (const auto& [state, limit] : cases) {
        write_file(engine_->paths.state_path, state);
        EXPECT_EQ(backup_retention_limit(engine_->paths), limit) << state;
    }
}

TEST_F(BackupStoreTest, SetBackupLimitClampsStoresAndPrunes) {
    // Unlike reading the state, a negative argument, down to the smallest 64-bit integer, becomes
    // 1 rather than the default.
    const std::vector<std::pair<std::string, long long>> cases = {
        {R"({"limit": 0})", 1},     {R"({"limit": -5})", 1},   {R"({"limit": 1000})", 200},
        {R"({"limit": -9223372036854775808})", 1},             {R"({"limit": 3})", 3},
    };
    // An unrelated key sits in the state so the test can show writes keep it.
    write_file(engine_->paths.state_path, R"({"runtimeSettings": {"x": 1}})");
    // A limit that is no whole number is refused naming the field, and stores nothing.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"limit": 2.5})", "limit: invalid type: floating point `2.5`, expected a 64-bit integer"},
        {R"({"limit": "5"})", "limit: invalid type: string \"5\", expected a 64-bit integer"},
        {R"({})", "missing field `limit`"},
        {R"({"limit": 9223372036854775808})", "limit: invalid value: integer `9223372036854775808`, expected a 64-bit integer"},
    };
    for (const auto& refusal : refused)  // not a structured binding: clang 14 can't capture one in the macro's lambda
        EXPECT_APP_ERROR(run_operation(*engine_, "set_backup_limit", parse_json_text(refusal.first)), refusal.second)
            << refusal.first;
    // After the refusals the state file is unchanged byte for byte.
    EXPECT_EQ(read_file(engine_->paths.state_path), R"({"runtimeSettings": {"x": 1}})");
    for (const auto& [arguments, stored] : cases) {
        // Each accepted limit is answered as stored and written beside runtimeSettings.
        EXPECT_EQ(run_operation(*engine_, "set_backup_limit", parse_json_text(arguments)), Json({{"backupLimit", stored}})) << arguments;
        EXPECT_EQ(parse_json_text(read_file(engine_->paths.state_path)),
                  Json({{"backupLimit", stored}, {"runtimeSettings", {{"x", 1}}}}));
    }
    // Five backups in one home. The limit stored last is 3.
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "2026010100000000000" + std::to_string(i);
        place(id, {{"id", id}, {"configDir", "/h"}});
    }
    // Lowering it to 2 prunes at once, keeping the two greatest names.
    run_operation(*engine_, "set_backup_limit", {{"limit", 2}});
    EXPECT_THAT(backup_names(), UnorderedElementsAreArray({"20260101000000000004", "20260101000000000005"}));
}

// A disk that refuses every removal: the limit is stored, and the answer says that the backups over it stay.
TEST_F(BackupStoreTest, BackupsThatCantBeRemovedAreSaid) {
    // Four backups in one home, so a limit of 1 leaves three over it.
    for (int i = 1; i <= 4; ++i) {
        const std::string id = "2026010100000000000" + std::to_string(i);
        place(id, {{"id", id}, {"configDir", "/h"}});
    }
    {
        // While this guard lives, rename_noreplace fails with EIO. The error reports the count,
        // the limit, and a path with the OS error.
        FaultySystemCalls failing({"rename_noreplace", 1, EIO, true});
        EXPECT_APP_ERROR(run_operation(*engine_, "set_backup_limit", {{"limit", 1}}),
                         ::testing::MatchesRegex("the backup limit change is complete, but 3 backups over the limit of 1 "
                                                 "could not be removed \\(.*/2026010100000000000.: Input/output error \\(os error 5\\)\\)"));
    }
    // All four survive, yet the new limit was written.
    EXPECT_EQ(backup_names().size(), 4u);
    EXPECT_EQ(parse_json_text(read_file(engine_->paths.state_path)), Json({{"backupLimit", 1}}));
    // Once the disk lets go, the next pruning removes them.
    run_operation(*engine_, "set_backup_limit", {{"limit", 1}});
    EXPECT_EQ(backup_names().size(), 1u);
}

TEST_F(BackupStoreTest, SetBackupLimitRefusesADamagedStateFile) {
    write_file(engine_->paths.state_path, "{damaged");
    // An unparsable state file is refused and left as it was, not replaced.
    EXPECT_APP_ERROR(run_operation(*engine_, "set_backup_limit", {{"limit", 5}}), ::testing::StartsWith("refusing to overwrite invalid JSON file "));
    EXPECT_EQ(read_file(engine_->paths.state_path), "{damaged");
}

TEST_F(BackupStoreTest, OpenBackupFindsOnlyABareIdWithItsOwnRecord) {
    place("20260101000000000001", {{"id", "20260101000000000001"}});
    // This directory's record names the id of the one above it.
    place("20260101000000000002", {{"id", "20260101000000000001"}});  // copied from another backup
    place("20260101000000000003", Json("[]"));
    // These directories exist with matching records, yet both names are listed as misses below.
    place("C:", {{"id", "C:"}});
    place("a\\b", {{"id", "a\\b"}});
    // A record placed directly in the backups directory, so empty or "." ids would reach it if
    // they were accepted.
    write_file(engine_->paths.backups_dir / "metadata.json", R"({"id": ""})");

    const OpenedBackup opened = open_backup(engine_->paths, "20260101000000000001");
    EXPECT_EQ(opened.directory, engine_->paths.backups_dir / "20260101000000000001");
    EXPECT_EQ(opened.record.id, "20260101000000000001");

    // Empty, ".", "..", a path through "..", a trailing slash, an embedded NUL (22 characters
    // including it), the two odd names and absent ids are all misses.
    const std::vector<std::string> misses = {
        "", "..", ".", "../backups/20260101000000000001", "20260101000000000001/",
        std::string("20260101000000000001\0x", 22), "C:", "a\\b", "none", "20260101000000000009",
    };
    for (const std::string& id : misses) EXPECT_APP_ERROR(open_backup(engine_->paths, id), "backup not found") << id;
    // A backup whose record can't be read is no miss: it is there, and kept.
    EXPECT_APP_ERROR(open_backup(engine_->paths, "20260101000000000002"),
                     ::testing::StartsWith("backup 20260101000000000002 can't be read: its record metadata.json names another "
                                           "backup (20260101000000000001). It is kept as it is in "));
    // A record that is an array is reported as unreadable, not as missing.
    EXPECT_APP_ERROR(open_backup(engine_->paths, "20260101000000000003"),
                     ::testing::StartsWith("backup 20260101000000000003 can't be read: its record metadata.json is not a JSON object"));
}

}  // namespace
}  // namespace hl::test
