// Every import copies the program database only when it is about to write, and a copy of a write that
// did not happen goes again: a failed import leaves the data directory as it was.
#include <algorithm>
#include <functional>
#include <map>

#include "imports/tidewell_migration.h"
#include "quayline_fixture.h"
#include "storage/app_db.h"
#include "support/fault_answer.h"
#include "support/faulty_system_calls.h"
#include "tidewell_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

class ImportDatabaseCopyTest : public TidewellTest {
protected:
    // Every entry under the data directory, but SQLite's own files beside the database and the lock the
    // first locked operation makes.
    std::vector<std::string> data_tree() const {
        std::vector<std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(home_.data_dir())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal") || name == "harborlite.lock")
                continue;
            tree.push_back(fs::relative(entry.path(), home_.data_dir()).string());
        }
        std::sort(tree.begin(), tree.end());
        return tree;
    }
    void exec(const std::string& sql) {
        SQLite::Database db = open_app_db(engine().paths);
        db.exec(sql);
    }
};

TEST_F(ImportDatabaseCopyTest, FailedImportsLeaveTheDataDirectoryAsItWas) {
    const fs::path profiles = root_ / "profiles";
    write_profile(profiles, "work", valid_profile());
    write_profile(default_profiles(), "work", valid_profile());
    const fs::path quayline = root_ / "quayline.db";
    make_quayline_database(quayline, std::string(kQuaylineSchema) + R"sql(
INSERT INTO providers VALUES ('q', 'codex', 'Q', '{"base_url":"https://q.test"}');
INSERT INTO mcp_servers VALUES ('1', 'files', 'command = "fs"', 1);
INSERT INTO skills VALUES ('s', 'skills/lint', 'octo', 'lint', NULL, NULL);
)sql");
    const std::string file = Json{{"providers", {{{"providerName", "F"}, {"baseUrl", "https://f.test"}}}}}.dump();
    ASSERT_FALSE(fs::exists(backups_dir() / "database"));

    // A write that fails inside the import's transaction, once its copy is taken.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON providers BEGIN SELECT RAISE(ABORT, 'the disk said no'); END");
    const std::vector<std::string> before = data_tree();

    struct Case {
        const char* name;
        std::function<void()> import;
        testing::Matcher<const std::string&> error;
    };
    const Case cases[] = {
        {"a file that is no JSON", [&] { call("import_providers", {{"content", "{"}}); }, HasSubstr("invalid provider JSON")},
        {"a file with a nameless item", [&] { call("import_providers", {{"content", R"([{"baseUrl":"https://x.test"}])"}}); },
         HasSubstr("providerName is required")},
        {"a provider file whose write fails", [&] { call("import_providers", {{"content", file}}); }, HasSubstr("the disk said no")},
        {"Tidewell profiles whose write fails", [&] { call("import_tidewell_profiles", {{"profilesPath", profiles.string()}}); },
         HasSubstr("the disk said no")},
        {"the Tidewell migration whose write fails", [&] { migrate_tidewell_profiles(engine().paths); },
         HasSubstr("the disk said no")},
        {"a Quayline database whose write fails", [&] { call("import_quayline_database", {{"dbPath", quayline.string()}}); },
         HasSubstr("the disk said no")},
        {"Quayline providers whose write fails", [&] { call("import_quayline_codex_providers", {{"dbPath", quayline.string()}}); },
         HasSubstr("the disk said no")},
    };
    for (const Case& c : cases) {
        EXPECT_APP_ERROR(c.import(), c.error) << c.name;
        EXPECT_EQ(data_tree(), before) << c.name;
    }

    // An import that writes keeps its copy, and says where it is.
    exec("DROP TRIGGER refuse");
    const Json imported = call("import_providers", {{"content", file}});
    const fs::path copy = imported["databaseBackup"].get<std::string>();
    EXPECT_EQ(copy.parent_path(), backups_dir() / "database");
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_EQ(database_copies(), 1u);
}

// A provider file import with a call failing once, or from then on, at each file-system call it makes:
// a success left the providers and one copy, a failure the library as it was and no copy, unless a
// removal that fails from then on could not take its copy away. (A kill leaves the copy a start can't
// tell from the others: it names no change of its own.)
TEST_F(ImportDatabaseCopyTest, AFaultAtAnyCallLeavesACopyOnlyBesideTheChange) {
    const std::string file = Json{{"providers", {{{"providerName", "F"}, {"baseUrl", "https://f.test"}}}}}.dump();
    const auto state = [&] {
        const Json providers = call("list_saved_providers");
        return std::make_pair(providers.size(), database_copies());
    };
    const auto clean = [&] {
        exec("DELETE FROM providers");
        fs::remove_all(backups_dir() / "database");
    };
    const auto before = state();
    const std::map<std::string, int> counts = count_faultable_calls([&] { call("import_providers", {{"content", file}}); });
    const auto after = state();
    ASSERT_EQ(after, std::make_pair(before.first + 1, std::size_t{1}));
    for (const FaultMode mode : {FaultMode::FailedOnce, FaultMode::FailedFromThen}) {
        for (const NamedInjection& fault : faults_of(counts, mode)) {
            clean();
            const FaultyAnswer answer =
                run_faulty_child_answer(fault.injection, [&] { call("import_providers", {{"content", file}}); });
            const auto left = state();
            if (!answer.failed) {
                EXPECT_EQ(left, after) << fault.label;
            } else {
                EXPECT_EQ(left.first, before.first) << fault.label << ": " << answer.error;
                EXPECT_LE(left.second, mode == FaultMode::FailedFromThen ? 1u : 0u) << fault.label << ": " << answer.error;
            }
        }
    }
}

}  // namespace
}  // namespace hl::test
