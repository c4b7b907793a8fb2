// The records the program keeps of its own work, damaged the ways disks and people damage files
// (garbage, empty, a folder, a link to nothing), judged by what the next start and a switch, a restore
// and a sync do: a record is set aside under a name of its own, never deleted, the diagnostics name it
// with what to do, and the user's work goes on. A backup is never deleted for its record, and one whose
// record can't be read is listed as such.
#include "backups/backup_store.h"
#include "codex_daemon/stale_codex_daemons.h"
#include "lib/startup.h"
#include "sessions/session_home_fixture.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

enum class Damage { Garbage, Empty, Folder, BrokenLink };
constexpr Damage kDamages[] = {Damage::Garbage, Damage::Empty, Damage::Folder, Damage::BrokenLink};

std::string damage_name(Damage damage) {
    switch (damage) {
        case Damage::Garbage: return "garbage";
        case Damage::Empty: return "empty";
        case Damage::Folder: return "a folder";
        case Damage::BrokenLink: return "a link to nothing";
    }
    return "";
}

// Puts the damage where the file at `path` belongs, whatever is there now.
void damage_at(const fs::path& path, Damage damage) {
    fs::remove_all(path);
    switch (damage) {
        case Damage::Garbage: write_file(path, "{\"homes\": [tr\x01"); break;
        case Damage::Empty: write_file(path, ""); break;
        case Damage::Folder: fs::create_directories(path / "inside"); break;
        case Damage::BrokenLink: fs::create_symlink(path.parent_path() / "gone" / "record.json", path); break;
    }
}

// What is at `path`, told the way its damage was made: a set-aside record must be the same thing.
std::string entry_text(const fs::path& path) {
    if (fs::is_symlink(path)) return "link to " + fs::read_symlink(path).string();
    if (fs::is_directory(path)) return "folder";
    return "file " + read_file(path);
}

class OwnRecordsTest : public SessionHomeTest {
protected:
    OwnRecordsTest() {
        write_file(config_path(), "model_provider = \"beta\"\n");
        make_state_database(codex_home_ / "state_5.sqlite", {session("a", "alpha"), session("b", "beta")});
        backup_id_ = backup("test").at("id").get<std::string>();
    }

    // The records set aside from `name` ("pending-change.json" and the like), by what each holds.
    std::vector<std::string> set_aside(const std::string& name) {
        const std::string stem = fs::path(name).stem().string() + ".unreadable-";
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(engine().paths.data_dir))
            if (entry.path().filename().string().starts_with(stem)) kept.push_back(entry_text(entry.path()));
        return kept;
    }
    std::vector<std::string> diagnostics_naming(const std::string& name) {
        const std::string stem = fs::path(name).stem().string() + ".unreadable-";
        std::vector<std::string> named;
        const Json diagnostics = call("get_startup_diagnostics");
        for (const Json& check : diagnostics["checks"])
            if (check["message"].get<std::string>().find(stem) != std::string::npos) named.push_back(check["message"]);
        return named;
    }

    Json switch_provider() {
        return call("switch_provider", {{"input", {{"id", "work"}, {"baseUrl", "https://api.work.test/v1"}, {"model", "m"},
                                                    {"apiKey", "sk-work"}}}});
    }

    std::string backup_id_;
};

// pending-change.json, pending-session-sync.json and stale-codex-daemons.json, each damaged each way: the
// next start sets it aside as it is, and then, damaged again before each, a switch, a restore and a sync
// go through, each setting it aside in turn; the diagnostics name every one with what to do.
TEST_F(OwnRecordsTest, ADamagedRecordIsSetAsideAndTheWorkGoesOn) {
    const fs::path data = engine().paths.data_dir;
    write_file(engine().paths.state_path, R"({"backupLimit": 200})");
    const std::vector<std::pair<std::string, std::function<Json()>>> operations = {
        {"switch", [&] { return switch_provider(); }},
        {"restore", [&] { return call("restore_backup", {{"backupId", backup_id_}}); }},
        {"sync",
         [&] {
             // A session on another provider again, so that the sync has something to move.
             SQLite::Database db((codex_home_ / "state_5.sqlite").string(), SQLite::OPEN_READWRITE);
             db.exec("UPDATE threads SET model_provider = 'alpha' WHERE id = 'a'");
             return call("sync_sessions_provider");
         }},
    };
    for (const std::string record : {"pending-change.json", "pending-session-sync.json", "stale-codex-daemons.json"}) {
        for (const Damage damage : kDamages) {
            const std::string label = record + " " + damage_name(damage);
            damage_at(data / record, damage);
            const std::string damaged = entry_text(data / record);
            run_program_start(engine());
            EXPECT_EQ(set_aside(record), std::vector<std::string>{damaged}) << label;
            for (const auto& operation : operations) {  // not a structured binding: clang 14 can't capture one in the macro's lambda
                damage_at(data / record, damage);
                EXPECT_NO_THROW(operation.second()) << label << ": " << operation.first;
            }
            EXPECT_EQ(set_aside(record), std::vector<std::string>(4, damaged)) << label;
            const std::vector<std::string> named = diagnostics_naming(record);
            ASSERT_EQ(named.size(), 4u) << label;
            EXPECT_THAT(named[0], ::testing::ContainsRegex("[Rr]emove the file")) << label;
            // Nothing at the record's place but a record of ours, which reads.
            EXPECT_FALSE(fs::is_symlink(data / record) || fs::is_directory(data / record)) << label;
            for (const auto& entry : fs::directory_iterator(data))
                if (entry.path().filename().string().find(".unreadable-") != std::string::npos) fs::remove_all(entry.path());
        }
    }
}

// A read that fails once, while another home's change is recorded, never empties the record of stale
// daemons: what it named is taken back at the next start, and every home this program changed counts
// as changed, so the daemon it named is still restarted.
TEST_F(OwnRecordsTest, AStaleDaemonRecordThatCantBeReadIsNeverEmptied) {
    const AppPaths& paths = engine().paths;
    const fs::path other = root_ / "other-home";
    fs::create_directories(other);
    mark_codex_change_begun(paths, codex_home_);
    {
        FaultySystemCalls failing({"open", 1, EIO});
        mark_codex_change_begun(paths, other);
    }
    EXPECT_THAT(homes_with_stale_daemons(paths), ::testing::ElementsAre(other));
    ASSERT_EQ(set_aside("stale-codex-daemons.json").size(), 1u);
    EXPECT_THAT(diagnostics_naming("stale-codex-daemons.json"),
                ::testing::ElementsAre(::testing::HasSubstr("the next start of Harborlite takes it back")));

    take_back_set_aside_daemon_records(paths, [&] { return std::vector<fs::path>{other, root_ / "third"}; });
    EXPECT_THAT(homes_with_stale_daemons(paths), ::testing::UnorderedElementsAre(codex_home_, other, root_ / "third"));
    EXPECT_TRUE(set_aside("stale-codex-daemons.json").empty());
}

// The record of a backup (metadata.json) damaged each way, or missing: the backup stays whole through
// the next start and a pruning over the limit, is listed as one that can't be read, and a restore of it
// says why. Work cut short on backups is told by its name and swept.
TEST_F(OwnRecordsTest, ABackupIsNeverDeletedForItsRecord) {
    const fs::path backups = engine().paths.backups_dir;
    write_file(engine().paths.state_path, R"({"backupLimit": 1})");
    std::vector<std::pair<std::string, std::string>> damaged;  // id, what its listing says
    const auto damage_one = [&](const std::string& how, const std::function<void(const fs::path&)>& damage) {
        const std::string id = backup("test").at("id").get<std::string>();
        damage(backups / id / "metadata.json");
        damaged.emplace_back(id, how);
    };
    for (const Damage damage : kDamages)
        damage_one(damage_name(damage), [damage](const fs::path& record) { damage_at(record, damage); });
    damage_one("missing", [](const fs::path& record) { fs::remove(record); });
    fs::create_directories(backups / "20250101000000000001.partial");
    write_file(backups / "20250101000000000002.removing" / "config.toml", "x");

    run_program_start(engine());
    switch_provider();  // takes a backup and prunes to the limit
    EXPECT_FALSE(fs::exists(backups / "20250101000000000001.partial"));
    EXPECT_FALSE(fs::exists(backups / "20250101000000000002.removing"));
    EXPECT_FALSE(fs::exists(backups / backup_id_)) << "a readable backup over the limit goes";

    const Json listed = call("list_backups", {{"configDir", codex_home_.string()}});
    for (const auto& one : damaged) {  // not a structured binding: clang 14 can't capture one in the macro's lambda
        const std::string& id = one.first;
        const std::string& how = one.second;
        EXPECT_EQ(read_file(backups / id / "config.toml"), "model_provider = \"beta\"\n") << how;
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const Json& entry) { return entry["id"] == id; });
        ASSERT_NE(found, listed.end()) << how;
        EXPECT_THAT((*found)["unreadable"].get<std::string>(), ::testing::StartsWith("its record metadata.json ")) << how;
        EXPECT_APP_ERROR(call("restore_backup", {{"backupId", id}}),
                         ::testing::StartsWith("backup " + id + " can't be read: its record metadata.json "))
            << how;
    }
    EXPECT_EQ(listed.size(), damaged.size() + 1);
}

}  // namespace
}  // namespace hl::test
