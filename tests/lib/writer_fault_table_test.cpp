// Faults at every file-system call of the writers that change a Codex file together with the database
// or with other files: the process is killed, or the call fails with an errno, at its n-th occurrence.
// After the next start what the operation changes is wholly old or wholly new, nothing of ours is left
// behind, every listed backup verifies and the database is sound. Each case takes a backup over a
// retention limit of one, so pruning is faulted too.
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/create_backup.h"
#include "lib/operation_table.h"
#include "lib/startup.h"
#include "platform/json_files.h"
#include "sessions/session_home_fixture.h"
#include "skills/mcp_servers.h"
#include "skills/skill_install.h"
#include "storage/app_db.h"
#include "support/faulty_system_calls.h"
#include "support/zip_builder.h"
#include "util/base64.h"

namespace hl::test {
namespace {

const std::string kMcpConfig = "model = \"m\"\n\n[mcp_servers.Docs]\ncommand = \"d\"\nargs = [\"x\"]\n";

class Home : public SessionHomeTest {
public:
    void TestBody() override {}
    using SessionHomeTest::session;

    const fs::path& codex_home() const { return codex_home_; }
    const AppPaths& paths() { return engine().paths; }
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
        for (const auto& entry : fs::recursive_directory_iterator(codex_home_)) {
            const std::string name = entry.path().filename();
            EXPECT_FALSE(name.ends_with(".tmp") || name.starts_with(".harborlite-skill-stage-")) << label << ": " << entry.path();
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
};

struct WriterCase {
    std::string label;
    std::string operation;
    std::function<Json(Home&)> prepare;        // leaves the home just before the operation; its arguments
    std::function<std::string(Home&)> state;   // what the operation changes, to compare before and after
    // A service that no operation reaches without a remote peer runs in place of `operation`.
    std::function<void(Home&, const Json&)> body = nullptr;
};

void run_writer_fault_table(const WriterCase& writer) {
    const auto call = [&](Home& home, const Json& arguments) {
        if (writer.body) {
            writer.body(home, arguments);
        } else {
            home.run(writer.operation, arguments);
        }
    };
    std::string before;
    std::string after;
    std::map<std::string, int> counts;
    {
        Home reference;
        const Json arguments = writer.prepare(reference);
        before = writer.state(reference);
        counts = count_faultable_calls([&] { call(reference, arguments); });
        after = writer.state(reference);
    }
    ASSERT_NE(before, after) << writer.label;
    int kills = 0;
    for_each_fault(counts, [&](const Injection& fault, const std::string& what) {
        Home home;
        const Json arguments = writer.prepare(home);
        const std::string label = writer.label + ": " + what;
        kills += run_faulty_child(fault, [&] { call(home, arguments); }) ? 1 : 0;
        home.start_again_and_check(label);
        const std::string now = writer.state(home);
        EXPECT_TRUE(now == before || now == after) << label << "\n" << now;
    });
    EXPECT_GT(kills, 5) << writer.label;  // the table did reach the calls it meant to
}

std::string mcp_state(Home& home) { return read_file(home.codex_home() / "config.toml") + "|" + home.mcp_rows(); }

TEST(WriterFaultTable, McpServerOff) {
    run_writer_fault_table({"mcp off", "toggle_codex_mcp",
                            [](Home& home) {
                                write_file(home.codex_home() / "config.toml", kMcpConfig);
                                home.backup_to_prune();
                                return Json{{"id", mcp_server_id(home.codex_home(), "Docs")}, {"enabled", false}};
                            },
                            mcp_state});
}

TEST(WriterFaultTable, McpServerOn) {
    run_writer_fault_table({"mcp on", "toggle_codex_mcp",
                            [](Home& home) {
                                write_file(home.codex_home() / "config.toml", kMcpConfig);
                                const Json id = mcp_server_id(home.codex_home(), "Docs");
                                home.run("toggle_codex_mcp", {{"id", id}, {"enabled", false}});
                                home.backup_to_prune();
                                return Json{{"id", id}, {"enabled", true}};
                            },
                            mcp_state});
}

TEST(WriterFaultTable, SessionSync) {
    run_writer_fault_table({"session sync", "sync_sessions_provider",
                            [](Home& home) {
                                write_file(home.codex_home() / "config.toml", "model_provider = \"beta\"\n");
                                make_state_database(home.codex_home() / "state_5.sqlite",
                                                    {home.session("a", "alpha"), home.session("b", "alpha"),
                                                     home.session("c", "beta")});
                                home.backup_to_prune();
                                return Json::object();
                            },
                            [](Home& home) {
                                std::string state = thread_providers(home.codex_home() / "state_5.sqlite");
                                for (const char* id : {"a", "b", "c"})
                                    state += "|" + read_file(home.codex_home() / "sessions" / "2026" /
                                                             (std::string("rollout-") + id + ".jsonl"));
                                return state;
                            }});
}

TEST(WriterFaultTable, SkillInstall) {
    run_writer_fault_table({"skill install", "install_skill_zip",
                            [](Home& home) {
                                write_file(home.codex_home() / "skills" / "b" / "SKILL.md", "# old B\n");
                                const std::string zip = make_zip({{"a/SKILL.md", "# A\n"}, {"b/SKILL.md", "# B\n"},
                                                                  {"b/notes.md", "notes\n"}, {"c/SKILL.md", "# C\n"}});
                                return Json{{"bytes", base64_encode(zip)}};
                            },
                            [](Home& home) { return tree_text(home.codex_home() / "skills"); }});
}

// An update replaces a disabled skill where it lies, as a GitHub update does once the archive is in hand.
TEST(WriterFaultTable, DisabledSkillUpdate) {
    run_writer_fault_table({"disabled skill update", "",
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
                            }});
}

TEST(WriterFaultTable, EnableSavedPrompt) {
    run_writer_fault_table({"prompt enable", "enable_saved_prompt",
                            [](Home& home) {
                                write_file(home.codex_home() / "config.toml", "model = \"m\"\n");
                                home.run("save_prompt", {{"id", "p"}, {"title", "p"}, {"filename", ""}, {"content", "Be brief."}});
                                home.backup_to_prune();
                                return Json{{"id", "p"}};
                            },
                            [](Home& home) {
                                // The key names the file by its path, which differs from home to home.
                                std::string config = read_file(home.codex_home() / "config.toml");
                                const std::string place = home.codex_home().string();
                                if (const auto at = config.find(place); at != std::string::npos) config.replace(at, place.size(), "~");
                                return config + "|" + read_file(home.codex_home() / "external-prompt.md");
                            }});
}

}  // namespace
}  // namespace hl::test
