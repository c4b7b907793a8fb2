// Faults at every system call of a switch, a raw save and a restore: the process is killed, or the call
// fails with an errno, at its n-th occurrence. Whatever happens, after the next start Codex's
// config.toml and auth.json are wholly old or wholly new (and agree with the provider library), no
// temporary file is left, every backup directory has its record and the database is sound.
#include <map>

#include "backups/config_change_intent.h"
#include "storage/app_db.h"
#include "support/codex_home_fixture.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

// ---- the scenarios ------------------------------------------------------------------------------

const std::string kOldConfig =
    "model = \"gpt-old\"\nmodel_provider = \"old\"\n\n[model_providers.old]\nname = \"Old\"\n"
    "base_url = \"https://old.test/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n";
const std::string kOldAuth = "{\n  \"OPENAI_API_KEY\": \"sk-old\"\n}\n";
const Json kFresh = {{"input",
                      {{"id", "fresh"}, {"providerName", "Fresh"}, {"baseUrl", "https://fresh.test/v1"},
                       {"model", "gpt-fresh"}, {"apiKey", "sk-fresh"}, {"reasoningEffort", "high"}}}};
const std::string kSavedConfig = "model = \"gpt-saved\"\n# typed by hand\n";

struct Pair {
    std::string config;
    std::string auth;
    bool operator==(const Pair&) const = default;
};

// One fresh home for one case; `prepare` leaves it just before the operation.
class Scenario {
public:
    Scenario() {
        fs::create_directories(home_.codex_home());
        codex_home_ = fs::canonical(home_.codex_home());
        engine_ = open_test_engine(home_);
        write_file(codex_home_ / "config.toml", kOldConfig);
        write_file(codex_home_ / "auth.json", kOldAuth);
    }

    Engine& engine() { return *engine_; }
    const fs::path& codex_home() const { return codex_home_; }
    Pair pair() const { return {read_file(codex_home_ / "config.toml"), read_file(codex_home_ / "auth.json")}; }

    bool provider_saved(const std::string& id) {
        SQLite::Database db = open_app_db(engine_->paths);
        SQLite::Statement query(db, "SELECT 1 FROM providers WHERE id = ?1");
        query.bind(1, id);
        return query.executeStep();
    }

    // What the program's next start does, then every rule that must hold after it.
    void start_again_and_check(const Pair& before, const Pair& after, const std::string& label) {
        tidy_after_start(engine_->paths);
        const Pair now = pair();
        EXPECT_TRUE(now == before || now == after) << label << "\nconfig.toml:\n" << now.config << "\nauth.json:\n" << now.auth;
        for (const fs::path& dir : {codex_home_, engine_->paths.data_dir}) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                EXPECT_FALSE(entry.path().extension() == ".tmp") << label << ": " << entry.path();
            }
        }
        EXPECT_FALSE(fs::exists(engine_->paths.data_dir / "pending-change.json")) << label;
        for (const auto& entry : fs::directory_iterator(engine_->paths.backups_dir)) {
            EXPECT_TRUE(fs::exists(entry.path() / "metadata.json")) << label << ": " << entry.path();
        }
        SQLite::Database db = open_app_db(engine_->paths);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << label;
    }

private:
    TempHome home_;
    fs::path codex_home_;
    std::shared_ptr<Engine> engine_;
};

using Prepare = std::function<Json(Scenario&)>;  // gives the operation's arguments

// Every call the operation makes, at every occurrence, once killed and once failing.
void run_fault_table(const std::string& operation, const Prepare& prepare, const std::string& label) {
    Pair before;
    Pair after;
    std::map<std::string, int> counts;
    {
        Scenario reference;
        const Json arguments = prepare(reference);
        before = reference.pair();
        counts = count_faultable_calls([&] { run_operation(reference.engine(), operation, arguments); });
        after = reference.pair();
    }
    ASSERT_NE(before, after);
    int kills = 0;
    for_each_fault(counts, [&](const Injection& fault, const std::string& what) {
        Scenario scenario;
        const Json arguments = prepare(scenario);
        const std::string name = label + ": " + what;
        kills += run_faulty_child(fault, [&] { run_operation(scenario.engine(), operation, arguments); }) ? 1 : 0;
        scenario.start_again_and_check(before, after, name);
        if (operation == "switch_provider") {
            EXPECT_EQ(scenario.provider_saved("fresh"), scenario.pair() == after) << name;
        }
    });
    EXPECT_GT(kills, 10);  // the table did reach the calls it meant to
}

TEST(PairFaultTable, SwitchProvider) {
    run_fault_table("switch_provider", [](Scenario&) { return kFresh; }, "switch");
}

TEST(PairFaultTable, SaveProviderTomlConfig) {
    run_fault_table(
        "save_provider_toml_config",
        [](Scenario&) { return Json{{"input", {{"configText", kSavedConfig}, {"apiKey", "sk-saved"}}}}; }, "raw save");
}

TEST(PairFaultTable, RestoreBackup) {
    run_fault_table(
        "restore_backup",
        [](Scenario& scenario) {
            write_file(scenario.codex_home() / "online.md", "old instructions\n");
            const BackupRecord record = create_backup(scenario.engine().paths, scenario.codex_home(), "test", {}, false);
            write_file(scenario.codex_home() / "config.toml", kSavedConfig);
            write_file(scenario.codex_home() / "auth.json", "{\"OPENAI_API_KEY\": \"sk-later\"}\n");
            fs::remove(scenario.codex_home() / "online.md");
            return Json{{"backupId", record.id}};
        },
        "restore");
}

}  // namespace
}  // namespace hl::test
