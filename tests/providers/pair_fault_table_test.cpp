// Faults at every system call of a switch, a raw save and a restore: the process is killed, or the call
// fails with an errno at its n-th occurrence (once, or from then on, the rollback's calls included).
// The answer agrees with the files it leaves: success means wholly new, a failure wholly old unless
// it says the change waits to be settled. After the next start Codex's config.toml and auth.json are
// wholly old or wholly new (and agree with the provider library), no temporary file is left, every
// backup directory has its record and the database is sound. At no moment, killed or failed, and after
// no start, is an API key in auth.json beside a config.toml that sends it to another host. Each writer
// runs in the default Codex home, in another one, and with config.toml a link into another folder; and
// what another program writes between a kill and the next start is kept (a line the user adds to
// config.toml, Codex refreshing its login in auth.json), with no key left beside another host.
#include <sys/stat.h>

#include <map>

#include "backups/auth_key_origin.h"
#include "backups/codex_credentials.h"
#include "backups/config_change_intent.h"
#include "backups/config_change_notes.h"
#include "lib/startup.h"
#include "storage/app_db.h"
#include "support/codex_home_fixture.h"
#include "support/fault_answer.h"
#include "support/faulty_system_calls.h"
#include "support/kill_points.h"
#include "util/path_text.h"

namespace hl::test {
namespace {

// ---- the scenarios ------------------------------------------------------------------------------

const std::string kOldConfig =
    "model = \"gpt-old\"\nmodel_provider = \"old\"\n\n[model_providers.old]\nname = \"Old\"\n"
    "base_url = \"https://old.test/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n";
// A key and, beside it, the ChatGPT login that every writer must keep, and never send to a relay.
const std::string kOldAuth =
    "{\n  \"OPENAI_API_KEY\": \"sk-old\",\n  \"tokens\": {\n    \"access_token\": \"at-login\"\n  }\n}\n";
const Json kFresh = {{"id", "fresh"}, {"providerName", "Fresh"}, {"baseUrl", "https://fresh.test/v1"},
                     {"model", "gpt-fresh"}, {"apiKey", "sk-fresh"}, {"reasoningEffort", "high"}};
const std::string kSavedConfig = "model = \"gpt-saved\"\n# typed by hand\n";
const std::string kLaterAuth = "{\"OPENAI_API_KEY\": \"sk-later\"}\n";
const std::string kUsersAliasTable =
    "\n# mine\n[model_providers.OpenAI]\nname = \"Azure\"\nbase_url = \"https://azure.test/openai\"\nenv_key = \"AZURE_KEY\"\n";
const std::string kAddedLine = "\n# added by hand after the kill\n";
const std::string kRefreshedAt = "2026-12-16T15:00:00Z";
// Present at a one-file restore: beside the key, something of the user's that outlives its removal.
const std::string kLaterAuthWithLogin = "{\"OPENAI_API_KEY\": \"sk-later\", \"last_refresh\": \"2026-01-01T00:00:00Z\"}\n";

// The host each key of these scenarios was written for.
const std::map<std::string, std::string> kKeyHosts = {{"sk-old", "https://old.test/v1"},
                                                      {"sk-fresh", "https://fresh.test/v1"},
                                                      {"sk-saved", std::string(kCodexBuiltinOpenAiUrl)},
                                                      {"sk-later", std::string(kCodexBuiltinOpenAiUrl)}};

struct Pair {
    std::string config;
    std::string auth;
    bool operator==(const Pair&) const = default;
};

// Where the writer's files are.
enum class Place { DefaultHome, OtherHome, LinkedConfig };
// What another program does between a kill and the next start.
enum class Meanwhile { Nothing, LineAdded, LoginRefreshed };

// One fresh home for one case; `prepare` leaves it just before the operation.
class Scenario {
public:
    explicit Scenario(Place place) : place_(place) {
        fs::create_directories(home_.codex_home());
        codex_home_ = fs::canonical(home_.codex_home());
        if (place == Place::OtherHome) {
            codex_home_ = home_.root() / "elsewhere" / "codex";
            fs::create_directories(codex_home_);
        }
        engine_ = open_test_engine(home_);
        if (place == Place::LinkedConfig) {
            // A dotfiles folder linked in: writes go through the link, which stays.
            fs::create_directories(home_.root() / "dotfiles");
            fs::create_symlink(home_.root() / "dotfiles" / "config.toml", codex_home_ / "config.toml");
        }
        write_file(codex_home_ / "config.toml", kOldConfig);
        write_file(codex_home_ / "auth.json", kOldAuth);
    }

    Engine& engine() { return *engine_; }
    // As a process ends and the next one starts: nothing of the engine stays open between the two.
    void close_engine() { engine_.reset(); }
    void open_engine() { engine_ = open_test_engine(home_); }
    const AppPaths& paths() const { return engine_->paths; }
    const fs::path& codex_home() const { return codex_home_; }
    // The Codex home as the operation is told it: nothing for the default one.
    Json config_dir() const { return place_ == Place::OtherHome ? Json(codex_home_.string()) : Json(); }
    Pair pair() const { return {text_at(codex_home_ / "config.toml"), text_at(codex_home_ / "auth.json")}; }

    bool provider_saved(const std::string& id) {
        SQLite::Database db = open_app_db(engine_->paths);
        SQLite::Statement query(db, "SELECT 1 FROM providers WHERE id = ?1");
        query.bind(1, id);
        return query.executeStep();
    }

    // What the program's next start does, then every rule that must hold after it.
    void start_again_and_check(const std::string& label) {
        tidy_unfinished_work(engine_->paths, UpdateSettings{});
        for (const fs::path& dir : {codex_home_, engine_->paths.data_dir, home_.root() / "dotfiles"}) {
            if (!fs::exists(dir)) continue;
            for (const auto& entry : fs::directory_iterator(dir)) {
                EXPECT_FALSE(entry.path().extension() == ".tmp") << label << ": " << entry.path();
            }
        }
        EXPECT_FALSE(fs::exists(engine_->paths.data_dir / "pending-change.json")) << label;
        for (const auto& entry : fs::directory_iterator(engine_->paths.backups_dir)) {
            EXPECT_TRUE(fs::exists(entry.path() / "metadata.json")) << label << ": " << entry.path();
        }
        if (place_ == Place::LinkedConfig) {
            EXPECT_TRUE(fs::is_symlink(codex_home_ / "config.toml")) << label;
            EXPECT_EQ(fs::read_symlink(codex_home_ / "config.toml"), home_.root() / "dotfiles" / "config.toml") << label;
        }
        SQLite::Database db = open_app_db(engine_->paths);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << label;
    }

    fs::path root() const { return home_.root(); }

private:
    static std::string text_at(const fs::path& path) { return fs::exists(path) ? read_file(path) : "(none)"; }

    Place place_;
    TempHome home_;
    fs::path codex_home_;
    std::shared_ptr<Engine> engine_;
};

struct Writer {
    std::string name;
    std::string operation;
    std::function<Json(Scenario&)> prepare;  // gives the operation's arguments
    bool every_case = true;                  // else only killed and failed once, in the default home
};

Json with_config_dir(Json arguments, const Scenario& scenario, bool wrapped) {
    Json& target = wrapped ? arguments["input"] : arguments;
    if (!scenario.config_dir().is_null()) target["configDir"] = scenario.config_dir();
    return arguments;
}

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"switch", "switch_provider", [](Scenario& s) { return with_config_dir({{"input", kFresh}}, s, true); }},
        // Over a table the user wrote under the alias, which it keeps under a name of its own: a fault
        // puts it back under its own.
        {"switch_keeping", "switch_provider",
         [](Scenario& s) {
             write_file(s.codex_home() / "config.toml", kOldConfig + kUsersAliasTable);
             return with_config_dir({{"input", kFresh}}, s, true);
         },
         false},
        {"raw_save", "save_provider_toml_config",
         [](Scenario& s) {
             return with_config_dir({{"input", {{"configText", kSavedConfig}, {"apiKey", "sk-saved"}}}}, s, true);
         }},
        {"restore", "restore_backup",
         [](Scenario& s) {
             write_file(s.codex_home() / "online.md", "old instructions\n");
             const BackupRecord record = create_backup(s.paths(), s.codex_home(), "test", {}, false);
             write_file(s.codex_home() / "config.toml", kSavedConfig);
             write_file(s.codex_home() / "auth.json", kLaterAuth);
             fs::remove(s.codex_home() / "online.md");
             return with_config_dir({{"backupId", record.id}}, s, false);
         }},
        // config.toml alone beside an OpenAI key its active table doesn't ask for: the key stays for OpenAI.
        {"restore_config", "restore_backup_file",
         [](Scenario& s) {
             const BackupRecord record = create_backup(s.paths(), s.codex_home(), "test", {}, false);
             write_file(s.codex_home() / "config.toml", kSavedConfig);
             write_file(s.codex_home() / "auth.json", kLaterAuthWithLogin);
             return with_config_dir({{"backupId", record.id}, {"fileName", "config.toml"}}, s, false);
         }},
    };
    return all;
}

const Writer& writer_named(const std::string& name) {
    for (const Writer& writer : writers())
        if (writer.name == name) return writer;
    throw std::runtime_error("no writer " + name);
}

// No provider Codex can be started on sends the ChatGPT login to a host that isn't OpenAI's.
void expect_login_only_to_openai(const Pair& pair, const std::string& label) {
    const std::optional<std::string> auth = pair.auth == "(none)" ? std::nullopt : std::optional(pair.auth);
    const std::optional<std::string> config = pair.config == "(none)" ? std::nullopt : std::optional(pair.config);
    for (const ProviderSend& send : codex_credential_sends(config, auth).providers) {
        if (send.credential != SentCredential::Login) continue;
        EXPECT_TRUE(send.origin && is_openai_origin(*send.origin))
            << label << ": the login would go to " << send.origin.value_or("?") << " from " << send.table << "\n" << pair.config;
    }
}

bool holds_login(const Pair& pair) { return pair.auth.find("\"tokens\"") != std::string::npos; }

// Every provider Codex may be started on that sends auth.json's key sends it to the host it was written
// for (the built-in, while another provider is active, takes whatever auth.json holds).
void expect_key_with_its_host(const Pair& pair, const std::string& label) {
    if (pair.auth == "(none)") return;
    const Json auth = Json::parse(pair.auth, nullptr, false);
    if (!auth.is_object() || !auth.contains("OPENAI_API_KEY")) return;
    const std::string key = auth["OPENAI_API_KEY"].get<std::string>();
    ASSERT_TRUE(kKeyHosts.contains(key)) << label;
    const std::optional<std::string> config = pair.config == "(none)" ? std::nullopt : std::optional(pair.config);
    for (const ProviderSend& send : codex_credential_sends(config, pair.auth).providers) {
        if (send.credential != SentCredential::ApiKey || (send.builtin && !send.active)) continue;
        EXPECT_TRUE(send.origin && same_origin(*send.origin, kKeyHosts.at(key)))
            << label << ": " << key << " would go to " << send.origin.value_or("?") << " from " << send.table << "\n" << pair.config;
    }
}

struct PairCase {
    std::string writer;
    FaultMode mode;
    Place place;
    Meanwhile meanwhile;
};

std::string case_name(const testing::TestParamInfo<PairCase>& info) {
    const PairCase& c = info.param;
    static const char* places[] = {"DefaultHome", "OtherHome", "LinkedConfig"};
    static const char* meanwhiles[] = {"", "_LineAdded", "_LoginRefreshed"};
    return c.writer + "_" + fault_mode_name(c.mode) + "_" + places[static_cast<int>(c.place)] +
           meanwhiles[static_cast<int>(c.meanwhile)];
}

// What another program writes between a kill and the next start, when its file is there: false otherwise.
bool write_meanwhile(Scenario& scenario, Meanwhile meanwhile) {
    if (meanwhile == Meanwhile::LineAdded) {
        const fs::path config = scenario.codex_home() / "config.toml";
        if (!fs::exists(config)) return false;
        write_file(config, read_file(config) + kAddedLine);
        return true;
    }
    if (meanwhile == Meanwhile::LoginRefreshed) {
        // Codex rewrites auth.json with a new refresh time, the key in it as it was.
        const fs::path auth_path = scenario.codex_home() / "auth.json";
        if (!fs::exists(auth_path)) return false;
        Json auth = Json::parse(read_file(auth_path), nullptr, false);
        if (!auth.is_object()) return false;
        auth["last_refresh"] = kRefreshedAt;
        write_file(auth_path, auth.dump(2) + "\n");
        return true;
    }
    return false;
}

class PairFaultTable : public testing::TestWithParam<PairCase> {};

// Every call the operation makes, at every occurrence, in the case's mode and place.
TEST_P(PairFaultTable, LeavesThePairWhole) {
    const PairCase& c = GetParam();
    const Writer& writer = writer_named(c.writer);
    Pair before;
    Pair after;
    std::map<std::string, int> counts;
    {
        Scenario reference(c.place);
        const Json arguments = writer.prepare(reference);
        before = reference.pair();
        counts = count_faultable_calls([&] { run_operation(reference.engine(), writer.operation, arguments); });
        after = reference.pair();
    }
    ASSERT_NE(before, after);
    int struck = 0;
    int noted = 0;
    // What the operation answered and left, then what the next start makes of it.
    const auto judge = [&](Scenario& scenario, const FaultyAnswer& answer, const std::string& label) {
        struck += answer.killed || answer.failed ? 1 : 0;
        const Pair left = scenario.pair();
        // Not even until the next start: the writes' order leaves no key beside another host.
        expect_key_with_its_host(left, label + " (as left)");
        expect_login_only_to_openai(left, label + " (as left)");
        expect_answer_agrees(answer, before, after, left, label, "config.toml:\n" + left.config);
        // auth.json left out for the change: the answer says where what it held is, and when it comes back.
        if (answer.failed && left.auth == "(none)" && before.auth != "(none)" && after.auth != "(none)") {
            EXPECT_NE(answer.error.find("is kept, protected, in the snapshot " + path_text(scenario.paths().backups_dir)), std::string::npos)
                << label << ": " << answer.error;
            EXPECT_NE(answer.error.find("put back at the next start"), std::string::npos) << label << ": " << answer.error;
        }
        const bool added = write_meanwhile(scenario, c.meanwhile);
        scenario.start_again_and_check(label);
        const Pair now = scenario.pair();
        expect_key_with_its_host(now, label);
        expect_login_only_to_openai(now, label);
        // A login the change found and left is there after the next start, whatever the fault.
        if (holds_login(before) && holds_login(after)) {
            EXPECT_TRUE(holds_login(now)) << label << ": the login is lost\n" << now.auth;
        }
        if (added) {
            if (c.meanwhile == Meanwhile::LineAdded) {
                EXPECT_NE(now.config.find(kAddedLine), std::string::npos) << label << ": the added line is lost\n" << now.config;
            } else {
                EXPECT_NE(now.auth.find(kRefreshedAt), std::string::npos) << label << ": the refreshed login is lost\n" << now.auth;
            }
            const std::vector<std::string> notes = interrupted_change_notes(scenario.paths());
            noted += notes.empty() ? 0 : 1;
            // The next answer about the home says what was kept, and only that one.
            const Json home = with_config_dir(Json::object(), scenario, false);
            EXPECT_EQ(run_operation(scenario.engine(), "get_codex_state", home).value("interruptedChanges", Json::array()), Json(notes)) << label;
            EXPECT_FALSE(run_operation(scenario.engine(), "get_codex_state", home).contains("interruptedChanges")) << label;
        } else {
            EXPECT_TRUE(now == before || now == after) << label << "\nconfig.toml:\n" << now.config << "\nauth.json:\n" << now.auth;
        }
        if (writer.operation == "switch_provider" && !added) {
            EXPECT_EQ(scenario.provider_saved("fresh"), now == after) << label;
        }
    };
    if (c.mode == FaultMode::Killed) {
        Scenario scenario(c.place);
        const Json arguments = writer.prepare(scenario);
        const KillPoints points(scenario.root(), [&] { run_operation(scenario.engine(), writer.operation, arguments); });
        // The points are every call of this run, which is judged by what it left. Their number may differ
        // from the reference run's: the key check before a seal reads the backups' auth.json in the order
        // the directory lists them, so the snapshot being written (no copy yet) is tried first or not.
        ASSERT_EQ(scenario.pair(), after);
        scenario.close_engine();
        for (std::size_t point = 0; point < points.size(); ++point) {
            points.restore(point);
            scenario.open_engine();
            judge(scenario, {.killed = true}, c.writer + ": " + points.label(point));
            scenario.close_engine();
        }
    } else {
        // Every fault starts from the same prepared home, put back in place.
        Scenario scenario(c.place);
        const Json arguments = writer.prepare(scenario);
        scenario.close_engine();
        const TreeCopy prepared(scenario.root());
        for (const NamedInjection& fault : faults_of(counts, c.mode)) {
            prepared.put_back();
            scenario.open_engine();
            judge(scenario,
                  run_faulty_child_answer(fault.injection, [&] { run_operation(scenario.engine(), writer.operation, arguments); }),
                  c.writer + ": " + fault.label);
            scenario.close_engine();
        }
    }
    EXPECT_GT(struck, 10);  // the table did reach the calls it meant to
    // An edit after a kill midway is named where it was kept.
    if (c.meanwhile != Meanwhile::Nothing) {
        EXPECT_GT(noted, 0);
    }
}

std::vector<PairCase> pair_cases() {
    std::vector<PairCase> cases;
    for (const Writer& writer : writers()) {
        if (!writer.every_case) {
            for (const FaultMode mode : {FaultMode::Killed, FaultMode::FailedOnce})
                cases.push_back({writer.name, mode, Place::DefaultHome, Meanwhile::Nothing});
            continue;
        }
        for (const FaultMode mode : {FaultMode::Killed, FaultMode::FailedOnce, FaultMode::FailedFromThen})
            for (const Place place : {Place::DefaultHome, Place::OtherHome, Place::LinkedConfig})
                cases.push_back({writer.name, mode, place, Meanwhile::Nothing});
        cases.push_back({writer.name, FaultMode::Killed, Place::DefaultHome, Meanwhile::LineAdded});
        cases.push_back({writer.name, FaultMode::Killed, Place::DefaultHome, Meanwhile::LoginRefreshed});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, PairFaultTable, testing::ValuesIn(pair_cases()), case_name);

// ---- another program writing at each rename of the pair -------------------------------------------

// The file of the pair a call names: the Codex home's own, or the far end of its link.
std::optional<std::string> pair_file_named(const Scenario& scenario, const std::vector<std::string>& paths) {
    for (const fs::path path : paths) {
        const std::string name = path.filename().string();
        if (name != "config.toml" && name != "auth.json") continue;
        if (path.parent_path() == scenario.codex_home() || path.parent_path() == scenario.root() / "dotfiles") return name;
    }
    return std::nullopt;
}

// Another program's write of one file: a line the user adds to config.toml, or Codex refreshing its
// login in auth.json (written whole from what it holds, the file there or not).
void write_as_another_program(Scenario& scenario, const std::string& name, const Pair& before) {
    const fs::path path = scenario.codex_home() / name;
    const std::string now = fs::exists(path) ? read_file(path) : "";
    if (name == "config.toml") {
        write_file(path, now + kAddedLine);
        return;
    }
    Json auth = Json::parse(now.empty() ? before.auth : now, nullptr, false);
    if (!auth.is_object()) auth = Json::object();
    auth["last_refresh"] = kRefreshedAt;
    write_file(path, auth.dump(2) + "\n");
}

bool holds_other_write(const Pair& pair, const std::string& name) {
    return name == "config.toml" ? pair.config.find(kAddedLine) != std::string::npos : pair.auth.find(kRefreshedAt) != std::string::npos;
}

struct OtherWriterCase {
    std::string writer;
    Place place;
    bool exchange;  // false: the file system can't swap two names (EINVAL)
};

class AnotherProgramAtEveryRename : public testing::TestWithParam<OtherWriterCase> {};

// At every rename of the pair's files, another program writes that file first; or writes the other file
// of the pair while that rename fails. Its write is in the file after the answer and after the next
// start, the answer says what was kept, and no moment sends a credential elsewhere.
TEST_P(AnotherProgramAtEveryRename, ItsWriteStaysAndTheAnswerSaysSo) {
    const OtherWriterCase& c = GetParam();
    const Writer& writer = writer_named(c.writer);
    const Injection no_exchange{"rename_exchange", 1, EINVAL, true};
    struct Rename {
        std::string call;
        int occurrence;
        std::string file;
    };
    std::vector<Rename> renames;
    {
        Scenario reference(c.place);
        const Json arguments = writer.prepare(reference);
        FaultySystemCalls calls(c.exchange ? Injection{} : no_exchange);
        fault_detail::before_each_call_on = [&](const std::string& call, int n, const std::vector<std::string>& paths) {
            if (!call.starts_with("rename")) return;
            if (const std::optional<std::string> file = pair_file_named(reference, paths)) renames.push_back({call, n, *file});
        };
        run_operation(reference.engine(), writer.operation, arguments);
    }
    ASSERT_FALSE(renames.empty());
    for (const Rename& at : renames) {
        for (const bool same_file : {true, false}) {
            if (!same_file && !c.exchange) continue;
            const std::string written = same_file ? at.file : at.file == "config.toml" ? "auth.json" : "config.toml";
            const std::string label = c.writer + ": " + at.call + " #" + std::to_string(at.occurrence) + " of " + at.file +
                                      (same_file ? "" : ", failing, with " + written + " written");
            Scenario scenario(c.place);
            const Json arguments = writer.prepare(scenario);
            const Pair before = scenario.pair();
            FaultyAnswer answer;
            bool wrote = false;
            const auto write_meanwhile_once = [&] {
                wrote = true;
                write_as_another_program(scenario, written, before);
            };
            {
                FaultySystemCalls calls(same_file ? (c.exchange ? Injection{} : no_exchange) : Injection{at.call, at.occurrence, EACCES});
                if (same_file) {
                    fault_detail::before_each_call_on = [&](const std::string& call, int n, const std::vector<std::string>&) {
                        if (call == at.call && n == at.occurrence) write_meanwhile_once();
                    };
                } else {
                    when_the_fault_strikes(write_meanwhile_once);
                }
                try {
                    run_operation(scenario.engine(), writer.operation, arguments);
                } catch (const AppError& failure) {
                    answer = {.failed = true, .error = failure.text()};
                }
            }
            const Pair left = scenario.pair();
            ASSERT_TRUE(wrote) << label << ": the run never reached that rename";
            EXPECT_TRUE(answer.failed) << label;
            EXPECT_TRUE(holds_other_write(left, written)) << label << ": " << answer.error << "\n" << left.config << "\n" << left.auth;
            expect_key_with_its_host(left, label);
            expect_login_only_to_openai(left, label);
            if (same_file) {
                EXPECT_NE(answer.error.find(written + " in "), std::string::npos) << label << ": " << answer.error;
                EXPECT_NE(answer.error.find("what that program wrote is in the file"), std::string::npos) << label << ": " << answer.error;
            }
            // Undone: the other file is as it was, but for a key the other program's config.toml would send
            // elsewhere, which the settle takes out (the login stays).
            if (answer.error.find("the change was not made") != std::string::npos) {
                if (written == "auth.json") {
                    EXPECT_EQ(left.config, before.config) << label << ": " << answer.error;
                } else if (left.auth != before.auth) {
                    EXPECT_EQ(left.auth.find("OPENAI_API_KEY"), std::string::npos) << label << ": " << answer.error << "\n" << left.auth;
                    EXPECT_EQ(holds_login(left), holds_login(before)) << label << "\n" << left.auth;
                }
            }
            scenario.start_again_and_check(label);
            const Pair now = scenario.pair();
            EXPECT_TRUE(holds_other_write(now, written)) << label << " (after the next start)\n" << now.config << "\n" << now.auth;
            expect_key_with_its_host(now, label + " (after the next start)");
            expect_login_only_to_openai(now, label + " (after the next start)");
        }
    }
}

std::vector<OtherWriterCase> other_writer_cases() {
    std::vector<OtherWriterCase> cases;
    for (const Writer& writer : writers()) {
        cases.push_back({writer.name, Place::DefaultHome, true});
        cases.push_back({writer.name, Place::LinkedConfig, true});
        cases.push_back({writer.name, Place::DefaultHome, false});
    }
    return cases;
}

std::string other_writer_case_name(const testing::TestParamInfo<OtherWriterCase>& info) {
    const OtherWriterCase& c = info.param;
    return c.writer + (c.place == Place::LinkedConfig ? "_LinkedConfig" : "") + (c.exchange ? "" : "_NoExchange");
}

INSTANTIATE_TEST_SUITE_P(Writers, AnotherProgramAtEveryRename, testing::ValuesIn(other_writer_cases()), other_writer_case_name);

// ---- links a write is refused through -----------------------------------------------------------

enum class LinkKind { Dangling, ToFifo, ToFolder };

struct LinkCase {
    std::string writer;
    LinkKind kind;
};

class RefusedLink : public testing::TestWithParam<LinkCase> {};

// The refusal leaves the link, its target and auth.json exactly as they were.
TEST_P(RefusedLink, LeavesTheLinkAsItWas) {
    const LinkCase& c = GetParam();
    const Writer& writer = writer_named(c.writer);
    Scenario scenario(Place::DefaultHome);
    const Json arguments = writer.prepare(scenario);
    const fs::path config = scenario.codex_home() / "config.toml";
    const fs::path target = scenario.root() / (c.kind == LinkKind::Dangling ? "not-cloned-yet/config.toml" : "far-end");
    if (c.kind == LinkKind::ToFifo) {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    }
    if (c.kind == LinkKind::ToFolder) fs::create_directories(target);
    fs::remove(config);
    fs::create_symlink(target, config);
    const std::string auth = read_file(scenario.codex_home() / "auth.json");

    EXPECT_THROW(run_operation(scenario.engine(), writer.operation, arguments), AppError);
    tidy_after_start(scenario.paths());

    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(fs::read_symlink(config), target);
    EXPECT_EQ(fs::exists(target), c.kind != LinkKind::Dangling);
    if (c.kind == LinkKind::ToFifo) {
        EXPECT_TRUE(fs::is_fifo(target));
    }
    if (c.kind == LinkKind::ToFolder) {
        EXPECT_TRUE(fs::is_empty(target));
    }
    EXPECT_EQ(read_file(scenario.codex_home() / "auth.json"), auth);
}

std::vector<LinkCase> link_cases() {
    std::vector<LinkCase> cases;
    for (const Writer& writer : writers()) {
        if (!writer.every_case) continue;
        for (const LinkKind kind : {LinkKind::Dangling, LinkKind::ToFifo, LinkKind::ToFolder}) cases.push_back({writer.name, kind});
    }
    return cases;
}

std::string link_case_name(const testing::TestParamInfo<LinkCase>& info) {
    static const char* kinds[] = {"Dangling", "ToFifo", "ToFolder"};
    return info.param.writer + "_" + kinds[static_cast<int>(info.param.kind)];
}

INSTANTIATE_TEST_SUITE_P(Writers, RefusedLink, testing::ValuesIn(link_cases()), link_case_name);

// ---- records and snapshots that can't be read now -----------------------------------------------

// A switch killed between its files, then a start where the record can't be opened (the
// descriptor table stays full) or the snapshot can't be read: both are kept, the diagnostics name the
// change, the pair's writer waits, and the start after puts the pair back.
TEST(PairRecovery, UnreadableRecordOrSnapshotIsKeptForALaterStart) {
    const Writer& writer = writer_named("switch");
    int renames = 0;
    {
        Scenario reference(Place::DefaultHome);
        const Json arguments = writer.prepare(reference);
        // auth.json, taken away first, comes back by a rename that replaces nothing, after config.toml.
        renames = count_faultable_calls([&] { run_operation(reference.engine(), writer.operation, arguments); }).at("rename_noreplace");
    }
    for (const bool snapshot_unreadable : {false, true}) {
        const std::string label = snapshot_unreadable ? "snapshot" : "record";
        bool mixed = false;
        for (int n = 1; n <= renames && !mixed; ++n) {
            Scenario scenario(Place::DefaultHome);
            const Json arguments = writer.prepare(scenario);
            const Pair before = scenario.pair();
            run_faulty_child({"rename_noreplace", n, 0}, [&] { run_operation(scenario.engine(), writer.operation, arguments); });
            if (scenario.pair().config == before.config) continue;
            mixed = true;
            const Pair left = scenario.pair();
            const fs::path record = scenario.paths().data_dir / "pending-change.json";
            ASSERT_TRUE(fs::exists(record)) << label;
            const fs::path snapshot_record =
                scenario.paths().backups_dir / Json::parse(read_file(record))["snapshotId"].get<std::string>() / "metadata.json";
            const std::string snapshot_bytes = read_file(snapshot_record);
            const auto start = [&] {
                if (snapshot_unreadable) {
                    tidy_after_start(scenario.paths());
                } else {
                    run_faulty_child({"open", 1, EMFILE, true}, [&] { tidy_after_start(scenario.paths()); });
                }
            };
            if (snapshot_unreadable) {
                // There, but no file to read: what a start can't open is not what is absent.
                fs::remove(snapshot_record);
                fs::create_directory(snapshot_record);
            }
            start();
            EXPECT_TRUE(fs::exists(record)) << label;
            EXPECT_TRUE(fs::exists(snapshot_record)) << label;
            EXPECT_EQ(scenario.pair(), left) << label;
            if (snapshot_unreadable) {
                EXPECT_TRUE(unsettled_change_problem(scenario.paths()).has_value()) << label;
                EXPECT_THROW(run_operation(scenario.engine(), writer.operation, arguments), AppError) << label;
                EXPECT_EQ(scenario.pair(), left) << label;
                fs::remove(snapshot_record);
                write_file(snapshot_record, snapshot_bytes);
            } else {
                const FaultyAnswer named = run_faulty_child_answer({"open", 1, EMFILE, true}, [&] {
                    if (const auto problem = unsettled_change_problem(scenario.paths())) throw AppError::message(*problem);
                });
                EXPECT_TRUE(named.failed && named.error.find("kept for a later start") != std::string::npos) << named.error;
            }
            tidy_after_start(scenario.paths());
            EXPECT_FALSE(fs::exists(record)) << label;
            EXPECT_EQ(scenario.pair(), before) << label;
        }
        EXPECT_TRUE(mixed) << label << ": no kill left config.toml new and auth.json not yet";
    }
}

const std::string kFreshConfig =
    "model = \"gpt-fresh\"\nmodel_provider = \"fresh\"\n\n[model_providers.fresh]\nname = \"Fresh\"\n"
    "base_url = \"https://fresh.test/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n";
const std::string kFreshAuth = "{\n  \"OPENAI_API_KEY\": \"sk-fresh\"\n}\n";

// A switch left by a writer that replaced config.toml first, killed between the two files: the new
// host beside the old key. Codex then refreshes its login before the next start. The refresh is kept,
// the old key taken out, the login beside it kept, the new table made to ask for no login that isn't
// for its host, and the note says so.
TEST(PairRecovery, AKeyLeftBesideAnotherHostIsTakenOutWhateverWasKept) {
    Scenario scenario(Place::DefaultHome);
    const fs::path home = scenario.codex_home();
    const BackupRecord snapshot = create_backup(scenario.paths(), home, "switch-provider", {}, false);
    ConfigChange change{"switch-provider", home, snapshot.id, pair_digests_of(kOldConfig, kOldAuth),
                        pair_digests_of(kFreshConfig, kFreshAuth)};
    change.key_origin = "https://fresh.test/v1";
    { ConfigChangeIntent left(scenario.paths(), change); }
    write_file(home / "config.toml", kFreshConfig);
    ASSERT_TRUE(write_meanwhile(scenario, Meanwhile::LoginRefreshed));

    tidy_after_start(scenario.paths());

    std::string withheld = kFreshConfig;
    withheld.replace(withheld.find("requires_openai_auth = true"), 27, "requires_openai_auth = false");
    EXPECT_EQ(scenario.pair().config, withheld);
    const Json auth = Json::parse(scenario.pair().auth);
    EXPECT_EQ(auth, Json({{"last_refresh", kRefreshedAt}, {"tokens", {{"access_token", "at-login"}}}}));
    const std::vector<std::string> notes = interrupted_change_notes(scenario.paths());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("auth.json in "), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("the API key in auth.json, written for another host, was taken out"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("[model_providers.fresh] now says requires_openai_auth = false"), std::string::npos) << notes[0];
}

// A record that holds something else than a change can't say what to put back: it is set aside as it
// is, the diagnostics name it with what to do, and the writers of Codex's files go on.
TEST(PairRecovery, ARecordThatSaysNothingIsSetAsideAndNamed) {
    for (const std::string garbage : {"{\"configDir\": ", "[]", "{\"operation\": \"switch-provider\"}"}) {
        Scenario scenario(Place::DefaultHome);
        const Json arguments = writer_named("switch").prepare(scenario);
        const fs::path record = scenario.paths().data_dir / "pending-change.json";
        write_file(record, garbage);

        tidy_after_start(scenario.paths());

        EXPECT_FALSE(fs::exists(record)) << garbage;
        EXPECT_EQ(unsettled_change_problem(scenario.paths()), std::nullopt) << garbage;
        const std::vector<std::string> notes = set_aside_change_records(scenario.paths());
        ASSERT_EQ(notes.size(), 1u) << garbage;
        const std::size_t at = notes[0].find("is kept as ");
        ASSERT_NE(at, std::string::npos) << notes[0];
        const fs::path kept = notes[0].substr(at + 11, notes[0].find(';', at) - at - 11);
        EXPECT_EQ(read_file(kept), garbage) << notes[0];
        EXPECT_NE(notes[0].find("Check config.toml and auth.json"), std::string::npos) << notes[0];
        run_operation(scenario.engine(), "switch_provider", arguments);
        EXPECT_NE(scenario.pair(), (Pair{kOldConfig, kOldAuth})) << garbage;
    }
}

}  // namespace
}  // namespace hl::test
