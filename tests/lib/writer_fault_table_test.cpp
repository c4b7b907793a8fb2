// Faults at every file-system call of the writers that change a Codex file together with the database
// or with other files: the process is killed, or the call fails with an errno at its n-th occurrence
// (once, or from then on, the rollback's calls included). The answer agrees with what the operation
// leaves: success means wholly new, a failure wholly old unless it says the change waits to be settled.
// After the next start what the operation changes is wholly old or wholly new, nothing of ours is left
// behind, every listed backup verifies and the database is sound. Each case takes a backup over a
// retention limit of one, so pruning is faulted too. Each writer runs in the default Codex home and in
// another one; the writers of config.toml also with config.toml a link into another folder. A row of
// each writer whose files another program writes has that write between a kill and the next start (a
// line the user adds to config.toml; a turn and a thread Codex adds to the sessions a restore writes
// back), which is kept and noted.
#include <sys/stat.h>

#include "backups/backup_store.h"
#include "backups/backup_record.h"
#include "backups/backup_verify.h"
#include "backups/config_change_notes.h"
#include "backups/create_backup.h"
#include "lib/operation_table.h"
#include "lib/startup.h"
#include "platform/json_files.h"
#include "sessions/session_home_fixture.h"
#include "skills/mcp_servers.h"
#include "skills/skill_install.h"
#include "storage/app_db.h"
#include "support/fault_answer.h"
#include "support/faulty_system_calls.h"
#include "support/kill_points.h"
#include "support/zip_builder.h"
#include "util/base64.h"

namespace hl::test {
namespace {

const std::string kMcpConfig = "model = \"m\"\n\n[mcp_servers.Docs]\ncommand = \"d\"\nargs = [\"x\"]\n";
const std::string kAddedLine = "\n# added by hand after the kill\n";

// Where the writer's files are.
enum class Place { DefaultHome, OtherHome, LinkedConfig };
// What another program does between a kill and the next start.
enum class Meanwhile { Nothing, LineAdded };

class Home : public SessionHomeTest {
public:
    explicit Home(Place place = Place::DefaultHome) : place_(place) {
        if (place == Place::OtherHome) {
            codex_home_ = root_ / "elsewhere" / "codex";
            fs::create_directories(codex_home_);
        }
        if (place == Place::LinkedConfig) {
            // A dotfiles folder linked in: writes go through the link, which stays.
            fs::create_directories(root_ / "dotfiles");
            fs::create_symlink(root_ / "dotfiles" / "config.toml", codex_home_ / "config.toml");
        }
    }
    void TestBody() override {}
    using SessionHomeTest::session;

    const fs::path& codex_home() const { return codex_home_; }
    Place place() const { return place_; }
    fs::path linked_config() const { return root_ / "dotfiles" / "config.toml"; }
    // The arguments with the Codex home named, when it is not the default one.
    Json in_home(Json arguments) const {
        if (place_ == Place::OtherHome) arguments["configDir"] = codex_home_.string();
        return arguments;
    }
    const AppPaths& paths() { return engine().paths; }
    const fs::path& root() const { return root_; }
    // As a process ends: the next call opens the engine again over what is there then, as a start does.
    void close_engine() { engine_.reset(); }
    Json run(const std::string& operation, const Json& arguments) { return run_operation(engine(), operation, arguments); }

    // A retention limit of one and an older backup, which the operation's own backup prunes.
    void backup_to_prune() {
        write_json_atomic(paths().state_path, Json{{"backupLimit", 1}});
        create_backup(paths(), codex_home_, "older", {}, false);
    }

    std::string mcp_rows() {
        SQLite::Database db = open_app_db(paths());
        return db.execAndGet("SELECT COALESCE(group_concat(name || ':' || enabled || ':' || server_config, ';'), '') "
                             "FROM managed_mcp_servers").getString();
    }

    // The rules every case shares, after what the next start does.
    void start_again_and_check(const std::string& label) {
        tidy_unfinished_work(paths(), UpdateSettings{});
        if (place_ == Place::LinkedConfig) {
            EXPECT_TRUE(fs::is_symlink(codex_home_ / "config.toml")) << label;
            EXPECT_EQ(fs::read_symlink(codex_home_ / "config.toml"), linked_config()) << label;
        }
        for (const auto& entry : fs::recursive_directory_iterator(codex_home_)) {
            const std::string name = entry.path().filename();
            EXPECT_FALSE(name.ends_with(".tmp") || name.starts_with(".harborlite-skill-")) << label << ": " << entry.path();
        }
        for (const auto& entry : fs::directory_iterator(paths().data_dir)) {
            const std::string name = entry.path().filename();
            EXPECT_FALSE(name.starts_with(".tmp") || name.ends_with(".tmp") || name.starts_with("pending-")) << label << ": " << entry.path();
        }
        for (const auto& entry : fs::directory_iterator(paths().backups_dir)) {
            EXPECT_TRUE(fs::exists(entry.path() / "metadata.json")) << label << ": " << entry.path();
        }
        for (const BackupRecord& record : list_backup_records(paths(), std::nullopt)) {
            // Opened as a restore opens it, which decides whether the seal holds.
            EXPECT_NO_THROW(verify_backup_manifest(paths(), open_backup(paths(), record.id).record))
                << label << ": " << Json(record).dump();
        }
        SQLite::Database db = open_app_db(paths());
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << label;
    }

private:
    Place place_;
};

// What another program writes between a kill and the next start: `write` does it (false when what it
// writes to is not there) and `read` gives what of it the start must keep as it was.
struct OtherWrite {
    std::function<bool(Home&)> write;
    std::function<std::string(Home&)> read;
};

// The user adds a line to config.toml.
const OtherWrite kLineAddedToConfig = {
    [](Home& home) {
        const fs::path config = home.codex_home() / "config.toml";
        if (!fs::exists(config)) return false;
        write_file(config, read_file(config) + kAddedLine);
        return true;
    },
    [](Home& home) { return read_file(home.codex_home() / "config.toml"); }};

struct WriterCase {
    std::string label;
    std::string operation;
    std::function<Json(Home&)> prepare;        // leaves the home just before the operation; its arguments
    std::function<std::string(Home&)> state;   // what the operation changes, to compare before and after
    // A service that no operation reaches without a remote peer runs in place of `operation`.
    std::function<void(Home&, const Json&)> body = nullptr;
    bool writes_config = false;  // config.toml is among what it changes: it runs with a link there too
    std::optional<OtherWrite> meanwhile = std::nullopt;  // for its row with another program's write
    // What else must hold after the next start, beside the state being wholly old or new.
    std::function<void(Home&, const std::string& label)> check_started = nullptr;
    // Its next start tells its own staged files by their inode, which a copy of the files doesn't
    // keep: each kill runs in a forked child.
    bool kept_by_inode = false;
};

struct TableCase {
    std::string writer;
    FaultMode mode;
    Place place;
    Meanwhile meanwhile;
};

void run_writer_fault_table(const WriterCase& writer, const TableCase& table) {
    const auto call = [&](Home& home, const Json& arguments) {
        if (writer.body) {
            writer.body(home, arguments);
        } else {
            home.run(writer.operation, home.in_home(arguments));
        }
    };
    std::string before;
    std::string after;
    std::map<std::string, int> counts;
    {
        Home reference(table.place);
        const Json arguments = writer.prepare(reference);
        before = writer.state(reference);
        counts = count_faultable_calls([&] { call(reference, arguments); });
        after = writer.state(reference);
    }
    ASSERT_NE(before, after) << writer.label;
    int struck = 0;
    int noted = 0;
    // What the operation answered and left, then what the next start makes of it.
    const auto judge = [&](Home& home, const FaultyAnswer& answer, const std::string& label) {
        struck += answer.killed || answer.failed ? 1 : 0;
        const std::string left = writer.state(home);
        expect_answer_agrees(answer, before, after, left, label, left);
        const bool added = table.meanwhile == Meanwhile::LineAdded && writer.meanwhile->write(home);
        const std::string written = added ? writer.meanwhile->read(home) : "";
        home.start_again_and_check(label);
        if (writer.check_started) writer.check_started(home, label);
        const std::string now = writer.state(home);
        if (added) {
            EXPECT_EQ(writer.meanwhile->read(home), written) << label << ": what was written after the kill is lost";
            noted += interrupted_change_notes(home.paths()).empty() ? 0 : 1;
        } else {
            EXPECT_TRUE(now == before || now == after) << label << "\n" << now;
        }
    };
    if (table.mode == FaultMode::Killed && !writer.kept_by_inode) {
        Home home(table.place);
        const Json arguments = writer.prepare(home);
        const KillPoints points(home.root(), [&] { call(home, arguments); });
        ASSERT_EQ(points.size(), faults_of(counts, table.mode).size()) << writer.label;
        home.close_engine();
        for (std::size_t point = 0; point < points.size(); ++point) {
            points.restore(point);
            judge(home, {.killed = true}, writer.label + ": " + points.label(point));
            home.close_engine();
        }
    } else if (table.mode == FaultMode::Killed) {
        for (const NamedInjection& fault : faults_of(counts, table.mode)) {
            Home home(table.place);
            const Json arguments = writer.prepare(home);
            judge(home, run_faulty_child_answer(fault.injection, [&] { call(home, arguments); }), writer.label + ": " + fault.label);
        }
    } else {
        // Every fault starts from the same prepared home, put back in place.
        Home home(table.place);
        const Json arguments = writer.prepare(home);
        home.close_engine();
        const TreeCopy prepared(home.root());
        for (const NamedInjection& fault : faults_of(counts, table.mode)) {
            prepared.put_back();
            judge(home, run_faulty_child_answer(fault.injection, [&] { call(home, arguments); }), writer.label + ": " + fault.label);
            home.close_engine();
        }
    }
    EXPECT_GT(struck, 5) << writer.label;  // the table did reach the calls it meant to
    // An edit after a kill midway is named where it was kept.
    if (table.meanwhile == Meanwhile::LineAdded) {
        EXPECT_GT(noted, 0) << writer.label;
    }
}

std::string mcp_state(Home& home) { return read_file(home.codex_home() / "config.toml") + "|" + home.mcp_rows(); }

// config.toml with the instruction file it names, which differs from home to home, as "~".
std::string instruction_state(Home& home) {
    std::string config = read_file(home.codex_home() / "config.toml");
    const std::string place = home.codex_home().string();
    if (const auto at = config.find(place); at != std::string::npos) config.replace(at, place.size(), "~");
    return config + "|" + read_file(home.codex_home() / "external-prompt.md");
}

std::string session_state(Home& home) {
    std::string state = thread_providers(home.codex_home() / "state_5.sqlite");
    for (const char* id : {"a", "b", "c"})
        state += "|" + read_file(home.codex_home() / "sessions" / "2026" / (std::string("rollout-") + id + ".jsonl"));
    return state;
}

const std::vector<WriterCase>& writers() {
    static const std::vector<WriterCase> all = {
        {"mcp off", "toggle_codex_mcp",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", kMcpConfig);
             home.backup_to_prune();
             return Json{{"id", mcp_server_id(home.codex_home(), "Docs")}, {"enabled", false}};
         },
         mcp_state, nullptr, true, kLineAddedToConfig},
        {"mcp on", "toggle_codex_mcp",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", kMcpConfig);
             const Json id = mcp_server_id(home.codex_home(), "Docs");
             home.run("toggle_codex_mcp", home.in_home({{"id", id}, {"enabled", false}}));
             home.backup_to_prune();
             return Json{{"id", id}, {"enabled", true}};
         },
         mcp_state, nullptr, true, kLineAddedToConfig},
        {"session sync", "sync_sessions_provider",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", "model_provider = \"beta\"\n");
             make_state_database(home.codex_home() / "state_5.sqlite",
                                 {home.session("a", "alpha"), home.session("b", "alpha"),
                                  home.session("c", "beta")});
             home.backup_to_prune();
             return Json::object();
         },
         session_state},
        // The backup a sync took, restored: Codex's session database and logs are among its files.
        {"sync restore", "restore_backup",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", "model_provider = \"beta\"\n");
             make_state_database(home.codex_home() / "state_5.sqlite",
                                 {home.session("a", "alpha"), home.session("b", "alpha"), home.session("c", "beta")});
             home.run("sync_sessions_provider", home.in_home(Json::object()));
             const std::vector<BackupRecord> taken = list_backup_records(home.paths(), std::nullopt);
             home.backup_to_prune();
             return Json{{"backupId", taken.front().id}};
         },
         session_state, nullptr, false,
         // Codex goes on: a turn appended to a session's log and a thread added to the database.
         OtherWrite{[](Home& home) {
                        const fs::path rollout = home.codex_home() / "sessions" / "2026" / "rollout-a.jsonl";
                        write_file(rollout, read_file(rollout) + kAddedLine);
                        SQLite::Database db((home.codex_home() / "state_5.sqlite").string(), SQLite::OPEN_READWRITE);
                        db.exec("INSERT INTO threads (id, rollout_path, model_provider, cwd) VALUES ('d', '', 'beta', '/w')");
                        return true;
                    },
                    [](Home& home) {
                        return read_file(home.codex_home() / "sessions" / "2026" / "rollout-a.jsonl") + "|" +
                               thread_providers(home.codex_home() / "state_5.sqlite");
                    }}},
        {"skill install", "install_skill_zip",
         [](Home& home) {
             write_file(home.codex_home() / "skills" / "b" / "SKILL.md", "# old B\n");
             write_file(home.codex_home() / "skills" / "b" / "notes" / "old.md", "old notes\n");
             const std::string zip = make_zip({{"a/SKILL.md", "# A\n"}, {"b/SKILL.md", "# B\n"},
                                               {"b/notes.md", "notes\n"}, {"c/SKILL.md", "# C\n"}});
             // b was not installed from this archive: replaced only when asked, with a copy kept.
             return Json{{"bytes", base64_encode(zip)}, {"replace", true}};
         },
         [](Home& home) { return tree_text(home.codex_home() / "skills"); }, nullptr, false, std::nullopt,
         // The copy of the user's own b: none, or whole under its name; and one there once b is replaced.
         [](Home& home, const std::string& label) {
             const std::string original = "SKILL.md=# old B\n;notes/old.md=old notes\n;";
             int whole = 0;
             std::error_code none;
             for (const auto& entry : fs::directory_iterator(home.codex_home() / "replaced-skills", none)) {
                 EXPECT_TRUE(entry.path().filename().string().starts_with("b-")) << label << ": " << entry.path();
                 EXPECT_EQ(tree_text(entry.path()), original) << label << ": a partial copy " << entry.path();
                 ++whole;
             }
             if (tree_text(home.codex_home() / "skills" / "b") != original) {
                 EXPECT_GT(whole, 0) << label << ": the user's b was replaced with no copy kept";
             }
         },
         true},

        // An update replaces a disabled skill where it lies, as a GitHub update does once the archive is in hand.
        {"disabled skill update", "",
         [](Home& home) {
             write_file(home.codex_home() / "disabled-skills" / "tool" / "SKILL.md", "# old\n");
             write_file(home.codex_home() / "disabled-skills" / "tool" / "old.md", "old\n");
             return Json{{"bytes", base64_encode(make_zip({{"tool-main/SKILL.md", "# new\n"},
                                                           {"tool-main/new.md", "new\n"}}))}};
         },
         [](Home& home) {
             return tree_text(home.codex_home() / "skills") + "|" +
                    tree_text(home.codex_home() / "disabled-skills");
         },
         [](Home& home, const Json& arguments) {
             replace_skill_from_zip(home.paths(), base64_decode(arguments["bytes"].get<std::string>()).value(),
                                    home.codex_home(), home.codex_home() / "disabled-skills" / "tool",
                                    SkillSource{"o", "tool", "main"});
         },
         false, std::nullopt, nullptr, true},
        {"prompt enable", "enable_saved_prompt",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", "model = \"m\"\n");
             home.run("save_prompt", {{"id", "p"}, {"title", "p"}, {"filename", ""}, {"content", "Be brief."}});
             home.backup_to_prune();
             return Json{{"id", "p"}};
         },
         instruction_state, nullptr, true, kLineAddedToConfig},
        {"instruction off", "disable_instruction",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", "model = \"m\"\n");
             home.run("save_prompt", {{"id", "p"}, {"title", "p"}, {"filename", ""}, {"content", "Be brief."}});
             home.run("enable_saved_prompt", home.in_home({{"id", "p"}}));
             home.backup_to_prune();
             return Json{{"deleteFile", false}};
         },
         instruction_state, nullptr, true, kLineAddedToConfig},
        // The key and the file it names go: both, or neither.
        {"instruction and file off", "disable_instruction",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", "model = \"m\"\n");
             const Json saved = home.run("save_prompt", {{"id", "p"}, {"title", "p"}, {"filename", ""}, {"content", "Be brief."}});
             home.run("enable_saved_prompt", home.in_home({{"id", saved["id"]}}));
             home.backup_to_prune();
             return Json{{"deleteFile", true}};
         },
         instruction_state, nullptr, true, kLineAddedToConfig},
        {"backup limit", "set_backup_limit",
         [](Home& home) {
             write_json_atomic(home.paths().state_path, Json{{"backupLimit", 5}});
             for (const char* reason : {"first", "second", "third"}) create_backup(home.paths(), home.codex_home(), reason, {}, false);
             return Json{{"limit", 1}};
         },
         [](Home& home) { return read_file(home.paths().state_path); }},
        {"backup note", "update_backup_note",
         [](Home& home) {
             write_file(home.codex_home() / "config.toml", "model = \"m\"\n");
             return Json{{"backupId", create_backup(home.paths(), home.codex_home(), "noted", {}, false).id}, {"note", "before the upgrade"}};
         },
         [](Home& home) {
             const std::vector<BackupRecord> records = list_backup_records(home.paths(), std::nullopt);
             return records.empty() ? std::string("<none>") : records.front().note;
         }},
    };
    return all;
}

const WriterCase& writer_named(const std::string& label) {
    for (const WriterCase& writer : writers())
        if (writer.label == label) return writer;
    throw std::runtime_error("no writer " + label);
}

class WriterFaultTable : public testing::TestWithParam<TableCase> {};

TEST_P(WriterFaultTable, LeavesItWholeAndAgreesWithTheAnswer) {
    run_writer_fault_table(writer_named(GetParam().writer), GetParam());
}

std::vector<TableCase> table_cases() {
    std::vector<TableCase> cases;
    for (const WriterCase& writer : writers()) {
        for (const FaultMode mode : {FaultMode::Killed, FaultMode::FailedOnce, FaultMode::FailedFromThen}) {
            cases.push_back({writer.label, mode, Place::DefaultHome, Meanwhile::Nothing});
            // The backups' own settings name no Codex home.
            if (writer.operation != "set_backup_limit" && writer.operation != "update_backup_note")
                cases.push_back({writer.label, mode, Place::OtherHome, Meanwhile::Nothing});
            if (writer.writes_config) cases.push_back({writer.label, mode, Place::LinkedConfig, Meanwhile::Nothing});
        }
        if (writer.meanwhile) cases.push_back({writer.label, FaultMode::Killed, Place::DefaultHome, Meanwhile::LineAdded});
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<TableCase>& info) {
    const TableCase& c = info.param;
    static const char* places[] = {"DefaultHome", "OtherHome", "LinkedConfig"};
    std::string name = c.writer + "_" + fault_mode_name(c.mode) + "_" + places[static_cast<int>(c.place)] +
                       (c.meanwhile == Meanwhile::LineAdded ? "_LineAdded" : "");
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFaultTable, testing::ValuesIn(table_cases()), case_name);

}  // namespace
}  // namespace hl::test
