/*
 * Tests dispatch_operation, which looks up an operation by exact name in a table and runs its
 * body, and the real operation_table. A small local table with stub bodies checks that unknown or
 * bodiless names are refused, that results and AppError messages pass through, and that any other
 * exception poisons the engine's operation lock for Locked entries and unknown names while
 * ReadOnly entries still run, without waiting for a running Locked call. Against the real table, a
 * fully stocked temporary home is snapshotted before and after each ReadOnly operation to prove it
 * changes no file, and each Locked writer, re-declared ReadOnly, must change one.
 */
#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <vector>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "support/app_error_assertions.h"
#include "prompts/builtin_templates.h"
#include "support/codex_home_fixture.h"
#include "support/loopback_https_server.h"
#include "support/zip_builder.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "support/test_engine.h"
#include "util/app_error.h"

namespace hl {
namespace {

// Shared with waits, which has no other way to reach the test thread; only
// ReadOnlyCallDoesNotWaitForRunningLockedCall sets them, so waits must not run elsewhere.
std::promise<void>* g_locked_started = nullptr;
std::shared_future<void>* g_locked_release = nullptr;

Json echo(Engine&, const Json& arguments) { return arguments; }
Json fails(Engine&, const Json&) { throw AppError::message("cannot delete the active provider"); }
// Not an AppError, so the dispatch treats it as a fault and poisons the lock, as the test below
// shows.
Json faults(Engine&, const Json&) { throw std::runtime_error("index out of range"); }
// Signals that the body (and so the lock) is running, then blocks until the test releases it.
Json waits(Engine&, const Json&) {
    g_locked_started->set_value();
    g_locked_release->wait();
    return "done";
}

// Entries with a null body are refused as unsupported, just like names not listed.
constexpr OperationEntry kTable[] = {
    {"delete_saved_provider", Access::Locked, fails},
    {"download_and_apply_update", Access::Locked, waits},
    {"export_providers", Access::ReadOnly, nullptr},
    {"get_codex_state", Access::ReadOnly, echo},
    {"import_providers", Access::Locked, nullptr},
    {"save_provider", Access::Locked, faults},
    {"switch_provider", Access::Locked, echo},
};

class DispatcherTest : public ::testing::Test {
protected:
    Json dispatch(std::string_view name, const Json& arguments = Json::object()) {
        return dispatch_operation(kTable, *engine, name, arguments);
    }
    test::TempHome home;
    // Declared after home so it is built from it; each test gets its own engine, so a lock
    // poisoned by one test never reaches another.
    std::shared_ptr<Engine> engine = test::open_test_engine(home);
};

TEST_F(DispatcherTest, NamesOutsideTheTableAreRefusedAsSent) {
    // Matching is exact: case and surrounding spaces count, and the error repeats the name as
    // sent, even when it is empty.
    for (std::string name : {"", "no_such_op", "Switch_provider", "switch_provider ", " get_codex_state",
                             "export_providers", "import_providers"}) {
        EXPECT_APP_ERROR(dispatch(name), "unsupported command: " + name);
    }
}

TEST_F(DispatcherTest, ResultsAndErrorsPassUnchanged) {
    EXPECT_EQ(dispatch("switch_provider", Json{{"a", 1}}), (Json{{"a", 1}}));
    EXPECT_APP_ERROR(dispatch("delete_saved_provider"), "cannot delete the active provider");
    // An AppError from a Locked body is an answer, not a fault, so the lock stays usable.
    EXPECT_FALSE(engine->operation_lock.poisoned());
}

TEST_F(DispatcherTest, FaultInLockedBodyPoisonsLockButNotReads) {
    // The fault reaches the caller unchanged rather than being turned into an AppError.
    EXPECT_THROW(dispatch("save_provider"), std::runtime_error);
    EXPECT_APP_ERROR(dispatch("switch_provider"), "operation lock is poisoned");
    // An unknown name reports the poisoned lock, not the unsupported command, so the lock state is
    // checked before the name is rejected.
    EXPECT_APP_ERROR(dispatch("no_such_op"), "operation lock is poisoned");
    EXPECT_EQ(dispatch("get_codex_state", Json{{"x", true}}), (Json{{"x", true}}));
}

TEST_F(DispatcherTest, ReadOnlyCallDoesNotWaitForRunningLockedCall) {
    std::promise<void> started, release;
    std::shared_future<void> release_future = release.get_future().share();
    g_locked_started = &started;
    g_locked_release = &release_future;
    auto locked = std::async(std::launch::async, [&] { return dispatch("download_and_apply_update"); });
    // Waiting for this makes sure the Locked body already holds the lock when the read-only call
    // is made.
    started.get_future().wait();
    // The lock is held now: a read-only call still answers.
    EXPECT_EQ(dispatch("get_codex_state", 7), 7);
    // Released only after the read-only call returned; had that call waited for the lock, the test
    // would hang before this line.
    release.set_value();
    EXPECT_EQ(locked.get(), "done");
}

TEST(OperationTable, SortedAndUnique) {
    // Strict less-than starting from an empty name catches duplicates, misordering and an empty
    // first name.
    std::string_view previous;
    for (const auto& entry : operation_table()) {
        EXPECT_LT(previous, entry.name);
        previous = entry.name;
    }
}

// Every file under the temporary home (data directory, key file, Codex home) with its bytes and mode: a
// database's -wal and -shm aside, which SQLite keeps for readers too.
std::map<std::string, std::string> disk_state(const std::filesystem::path& root) {
    std::map<std::string, std::string> state;
    // Recursion covers the data directory, key file and the config home in one map keyed by full
    // path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename();
        if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
        // symlink_status reads a link's own mode without following it; directories and links are
        // compared by mode alone, regular files by mode and contents.
        const auto mode = static_cast<unsigned>(entry.symlink_status().permissions());
        state[entry.path().string()] =
            std::to_string(mode) + (entry.is_regular_file() ? ":" + test::read_file(entry.path()) : "");
    }
    return state;
}

// The paths a call added, removed or changed.
std::vector<std::string> changed_paths(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    // Paths added or changed come first, in path order, then those removed.
    for (const auto& [path, state] : after)
        if (!before.contains(path) || before.at(path) != state) changed.push_back(path);
    for (const auto& [path, state] : before)
        if (!after.contains(path)) changed.push_back(path);
    return changed;
}

// A home with something for every operation: saved providers with their keys, Codex's config with an
// MCP server, an enabled saved prompt, skills (one from GitHub), a session database, a backup, another
// tool's files to import, and a loopback HTTPS host for every remote the writers reach (templates,
// GitHub, the update service).
class ReadOnlyOperationsTest : public test::CodexHomeTest {
protected:
    ReadOnlyOperationsTest() {
        EngineSettings settings = test::offline_test_settings();
        // Every HTTPS request the engine makes goes to the loopback server below instead of the
        // network.
        settings.transport = server_.transport();
        // Never the test's own executable: an update that got that far would replace this file.
        settings.update.executable = root_ / "harborlite-under-test";
        test::write_file(settings.update.executable, "old program");
        engine_ = test::open_test_engine(home_, std::move(settings));
        serve("/o/tool/zip/refs/heads/main", {.body = test::make_zip({{"tool-main/SKILL.md", "---\nname: tool\ndescription: tool\n---\nv1\n"}})});
        // Each repository's archive address redirects to the download host, where the zip itself
        // is served.
        serve("/o/tool/archive/refs/heads/main.zip", test::LoopbackResponse::redirect("https://codeload.github.test/o/tool/zip/refs/heads/main"));
        serve("/o/other/zip/refs/heads/main", {.body = test::make_zip({{"other-main/SKILL.md", "# Other\n"}})});
        serve("/o/other/archive/refs/heads/main.zip", test::LoopbackResponse::redirect("https://codeload.github.test/o/other/zip/refs/heads/main"));
        // The advertised sha256 is computed from the exact body served at the package address,
        // though that body is not an archive.
        const std::string package = "no archive at all";
        serve("/pkg/harborlite-0.5.0.zip", {.body = package});
        serve("/v1/harborlite/update", {.body = Json({{"ok", true}, {"hasUpdate", true}, {"version", "0.5.0"},
                                                      {"url", "https://updates.test/pkg/harborlite-0.5.0.zip"}, {"notes", ""},
                                                      {"message", ""}, {"force", false}, {"publishedAt", "2026-12-01"},
                                                      {"sha256", sha256_hex(package)}}).dump()});

        // Two providers saved and the first made active, so the second remains free to switch to
        // or delete.
        for (const char* id : {"relay", "second"})
            call("save_provider", {{"provider", provider(id)}});
        call("switch_provider", {{"input", provider("relay")}});
        // Appends an MCP server named docs so toggle_codex_mcp has an entry to find.
        test::write_file(codex_home_ / "config.toml",
                         test::read_file(codex_home_ / "config.toml") + "\n[mcp_servers.docs]\ncommand = \"d\"\n");
        // An empty id lets the save assign one, which is kept for the prompt operations.
        prompt_id_ = call("save_prompt", {{"prompt", {{"id", ""}, {"title", "Notes"}, {"filename", ""}, {"content", "Be brief."}}}})
                         .at("id").get<std::string>();
        call("enable_saved_prompt", {{"id", prompt_id_}});
        test::write_file(codex_home_ / "skills" / "mine" / "SKILL.md", "---\nname: mine\ndescription: mine\n---\n");
        call("install_skill_github", {{"repository", "o/tool"}, {"branch", "main"}});
        // Served after installing v1, so update_codex_skill finds newer content at the same
        // address.
        serve("/o/tool/zip/refs/heads/main", {.body = test::make_zip({{"tool-main/SKILL.md", "---\nname: tool\ndescription: tool\n---\nv2\n"}})});
        // Session t1 is the one sync_selected_sessions_provider is given below.
        test::make_state_database(codex_home_ / "state_5.sqlite", {session("t1", "openai")});
        backup_id_ = backup().at("id").get<std::string>();

        // Source files for the import operations, built directly rather than through the engine.
        fs::create_directories(root_ / "quayline");
        SQLite::Database quayline((root_ / "quayline" / "quayline.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        quayline.exec("CREATE TABLE providers (id TEXT PRIMARY KEY, app_type TEXT, name TEXT, settings_config TEXT);"
                      "INSERT INTO providers VALUES ('q', 'codex', 'Q', '{\"base_url\":\"https://q.test/v1\"}');");
        test::write_file(root_ / "tidewell" / "work.json", Json({{"name", "Work"}, {"baseUrl", "https://work.test/v1"}}).dump());
    }

    void serve(const std::string& path, test::LoopbackResponse response) {
        // The server's handler reads responses_ on its own thread, so every access takes mutex_.
        std::lock_guard lock(mutex_);
        responses_[path] = std::move(response);
    }

    std::string id_in_state(const char* list, const char* name) {
        const Json state = call("get_skills_mcp_state");
        for (const Json& entry : state.at(list))
            if (entry.at("name").get<std::string>() == name) return entry.at("id").get<std::string>();
        // A missing entry fails the test but returns an empty id so the operation still runs.
        ADD_FAILURE() << "no " << list << " entry " << name;
        return "";
    }

    // Arguments with which `name` does its work here.
    Json valid_arguments(std::string_view name) {
        // Operations not matched here get an empty object, which is enough for those that take no
        // arguments.
        const std::string op(name);
        if (op == "get_backup_details" || op == "restore_backup") return {{"backupId", backup_id_}};
        if (op == "restore_backup_file") return {{"backupId", backup_id_}, {"fileName", "config.toml"}};
        if (op == "update_backup_note") return {{"backupId", backup_id_}, {"note", "kept for the upgrade"}};
        if (op == "set_backup_limit") return {{"limit", 1}};
        if (op == "preview_provider_switch" || op == "switch_provider" || op == "switch_provider_and_launch")
            return {{"input", provider("second")}};
        if (op == "preview_provider_toml_save") return {{"input", {{"configText", "model = \"gpt-5\"\n"}}}};
        if (op == "save_provider_toml_config") return {{"configText", "model = \"gpt-5\"\n"}, {"apiKey", ""}};
        if (op == "save_provider") return {{"provider", provider("third")}};
        // The second provider, not the active relay.
        if (op == "delete_saved_provider") return {{"id", "second"}};
        if (op == "import_providers")
            return {{"content", Json::array({{{"id", "fourth"}, {"providerName", "Fourth"}, {"baseUrl", "https://fourth.test/v1"}}}).dump()}};
        if (op == "import_quayline_codex_providers" || op == "import_quayline_database")
            return {{"dbPath", (root_ / "quayline" / "quayline.db").string()}};
        if (op == "import_tidewell_profiles") return {{"profilesPath", (root_ / "tidewell").string()}};
        if (op == "save_prompt") return {{"prompt", {{"id", ""}, {"title", "Other"}, {"filename", ""}, {"content", "Be kind."}}}};
        if (op == "delete_saved_prompt" || op == "enable_saved_prompt") return {{"id", prompt_id_}};
        // Asks the operation to delete the instruction file, so the writer check sees a change.
        if (op == "disable_instruction") return {{"deleteFile", true}};
        if (op == "enable_instruction_template") return {{"templateId", std::string(builtin_templates()[0].id)}};
        if (op == "update_runtime_settings") return {{"codexWorkdir", root_.string()}};
        if (op == "sync_selected_sessions_provider") return {{"sessionIds", {"t1"}}};
        if (op == "install_skill_github") return {{"repository", "o/other"}, {"branch", "main"}};
        if (op == "install_skill_zip") return {{"bytes", base64_encode(test::make_zip({{"zipped/SKILL.md", "# Zipped\n"}}))}};
        if (op == "toggle_codex_mcp") return {{"id", id_in_state("mcpServers", "docs")}, {"enabled", false}};
        if (op == "toggle_codex_skill") return {{"id", id_in_state("skills", "mine")}, {"enabled", false}};
        if (op == "update_codex_skill") return {{"id", id_in_state("skills", "tool")}};
        if (op == "open_url") return {{"url", "https://example.test/"}};
        return Json::object();
    }

    // What `name` changes on disk when dispatched through `table`; an error it answers with is fine.
    std::vector<std::string> changes_of(std::span<const OperationEntry> table, std::string_view name) {
        // Built before the snapshot because it may itself call get_skills_mcp_state through the
        // engine.
        const Json arguments = valid_arguments(name);
        const auto before = disk_state(root_);
        try {
            (void)dispatch_operation(table, engine(), name, arguments);
        } catch (const AppError& failure) {
            // An AppError counts as an answer and its text is kept to explain a failed writer
            // check; any other exception escapes and fails the test.
            last_error_ = failure.text();
        }
        return changed_paths(before, disk_state(root_));
    }

    // The switch takes the whole provider, as the page sends it.
    static Json provider(const char* id) {
        return {{"id", id}, {"baseUrl", std::string("https://") + id + ".test/v1"}, {"apiKey", "sk-1"}};
    }

    std::string backup_id_;
    std::string prompt_id_;
    std::string last_error_;
    std::mutex mutex_;
    std::map<std::string, test::LoopbackResponse> responses_;
    test::LoopbackHttpsServer server_{
        {"templates.test", "github.test", "codeload.github.test", "updates.test"}, [this](const test::LoopbackRequest& request) {
            std::lock_guard lock(mutex_);
            if (request.path.starts_with("/prompts/")) return test::LoopbackResponse{.body = "# A template's newer text\n"};
            auto found = responses_.find(request.path.substr(0, request.path.find('?')));
            return found != responses_.end() ? found->second : test::LoopbackResponse{.status = 404, .body = "missing"};
        }};
};

// Read-only operations run beside a locked one, outside the operation lock: one that writes would race
// the writers. Each operation declared read-only runs here and must leave every file as it was.
TEST_F(ReadOnlyOperationsTest, NoOperationDeclaredReadOnlyChangesAFile) {
    // Counted so that a table with no ReadOnly entries cannot pass this test by checking nothing.
    std::size_t checked = 0;
    for (const OperationEntry& entry : operation_table()) {
        if (entry.access != Access::ReadOnly) continue;
        ++checked;
        EXPECT_EQ(changes_of(operation_table(), entry.name), std::vector<std::string>{}) << entry.name;
    }
    EXPECT_GT(checked, 0u);
}

// The check above catches any writer declared read-only: each, called with arguments it acts on, changes
// a file here. A fresh home for each, so that no writer finds its work done by another.
class WriterDeclaredReadOnly : public testing::TestWithParam<std::string> {};

TEST_P(WriterDeclaredReadOnly, IsCaught) {
    // A local subclass builds a fresh stocked home for this parameter alone; TestBody must be
    // defined to instantiate it, and the using-declarations open the protected members to this
    // test.
    struct Home : ReadOnlyOperationsTest {
        using ReadOnlyOperationsTest::changes_of;
        using ReadOnlyOperationsTest::last_error_;
        void TestBody() override {}
    } home;
    const OperationEntry* found = nullptr;
    for (const OperationEntry& entry : operation_table())
        if (entry.name == GetParam()) found = &entry;
    ASSERT_NE(found, nullptr);
    // A one-entry table with the same body but declared ReadOnly, so the dispatch runs it outside
    // the lock.
    const OperationEntry misdeclared[] = {{found->name, Access::ReadOnly, found->body}};
    // An empty change list would mean the disk check could miss this writer; the last error shows
    // why it did nothing.
    EXPECT_NE(home.changes_of(misdeclared, found->name), std::vector<std::string>{}) << home.last_error_;
}

// Those that start or end processes and write no file of their own here, which the file guard can't
// see; and the switch-and-launch, which looks at every Codex process of the machine before it writes.
const std::set<std::string, std::less<>> kProcessOnlyWriters = {"launch_codex", "open_url", "stop_codex",
                                                                 "switch_provider_and_launch"};

// Every Locked entry except the process-only ones, whose effects the file snapshot cannot see.
std::vector<std::string> writer_names() {
    std::vector<std::string> names;
    for (const OperationEntry& entry : operation_table())
        if (entry.access == Access::Locked && !kProcessOnlyWriters.contains(entry.name)) names.emplace_back(entry.name);
    return names;
}

// Each case is named after its operation, so a failure names the writer directly.
std::string writer_case_name(const testing::TestParamInfo<std::string>& writer) { return writer.param; }

INSTANTIATE_TEST_SUITE_P(EveryWriter, WriterDeclaredReadOnly, testing::ValuesIn(writer_names()), writer_case_name);

}  // namespace
}  // namespace hl
