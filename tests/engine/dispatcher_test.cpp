#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <span>
#include <vector>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "support/app_error_assertions.h"
#include "support/codex_home_fixture.h"
#include "support/test_engine.h"
#include "util/app_error.h"

namespace hl {
namespace {

std::promise<void>* g_locked_started = nullptr;
std::shared_future<void>* g_locked_release = nullptr;

Json echo(Engine&, const Json& arguments) { return arguments; }
Json fails(Engine&, const Json&) { throw AppError::message("cannot delete the active provider"); }
Json faults(Engine&, const Json&) { throw std::runtime_error("index out of range"); }
Json waits(Engine&, const Json&) {
    g_locked_started->set_value();
    g_locked_release->wait();
    return "done";
}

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
    std::shared_ptr<Engine> engine = test::open_test_engine(home);
};

TEST_F(DispatcherTest, NamesOutsideTheTableAreRefusedAsSent) {
    for (std::string name : {"", "no_such_op", "Switch_provider", "switch_provider ", " get_codex_state",
                             "export_providers", "import_providers"}) {
        EXPECT_APP_ERROR(dispatch(name), "unsupported command: " + name);
    }
}

TEST_F(DispatcherTest, ResultsAndErrorsPassUnchanged) {
    EXPECT_EQ(dispatch("switch_provider", Json{{"a", 1}}), (Json{{"a", 1}}));
    EXPECT_APP_ERROR(dispatch("delete_saved_provider"), "cannot delete the active provider");
    EXPECT_FALSE(engine->operation_lock.poisoned());
}

TEST_F(DispatcherTest, FaultInLockedBodyPoisonsLockButNotReads) {
    EXPECT_THROW(dispatch("save_provider"), std::runtime_error);
    EXPECT_APP_ERROR(dispatch("switch_provider"), "operation lock is poisoned");
    EXPECT_APP_ERROR(dispatch("no_such_op"), "operation lock is poisoned");
    EXPECT_EQ(dispatch("get_codex_state", Json{{"x", true}}), (Json{{"x", true}}));
}

TEST_F(DispatcherTest, ReadOnlyCallDoesNotWaitForRunningLockedCall) {
    std::promise<void> started, release;
    std::shared_future<void> release_future = release.get_future().share();
    g_locked_started = &started;
    g_locked_release = &release_future;
    auto locked = std::async(std::launch::async, [&] { return dispatch("download_and_apply_update"); });
    started.get_future().wait();
    // The lock is held now: a read-only call still answers.
    EXPECT_EQ(dispatch("get_codex_state", 7), 7);
    release.set_value();
    EXPECT_EQ(locked.get(), "done");
}

TEST(OperationTable, SortedAndUnique) {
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
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename();
        if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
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
    for (const auto& [path, state] : after)
        if (!before.contains(path) || before.at(path) != state) changed.push_back(path);
    for (const auto& [path, state] : before)
        if (!after.contains(path)) changed.push_back(path);
    return changed;
}

// A home with something for every reader: a saved provider with its key, Codex's config and a session
// database, a backup.
class ReadOnlyOperationsTest : public test::CodexHomeTest {
protected:
    ReadOnlyOperationsTest() {
        for (const char* id : {"relay", "second"})
            call("save_provider", {{"provider", provider(id)}});
        call("switch_provider", {{"input", provider("relay")}});
        test::make_state_database(codex_home_ / "state_5.sqlite", {session("t1", "openai")});
        backup_id_ = backup().at("id").get<std::string>();
    }

    // What `name` changes on disk when dispatched through `table`; an error it answers with is fine.
    std::vector<std::string> changes_of(std::span<const OperationEntry> table, std::string_view name) {
        const Json arguments =
            name == "get_backup_details"           ? Json{{"backupId", backup_id_}}
            : name == "preview_provider_switch"    ? Json{{"input", provider("second")}}
            : name == "preview_provider_toml_save" ? Json{{"input", {{"configText", "model = \"gpt-5\"\n"}}}}
            : name == "switch_provider"            ? Json{{"input", provider("second")}}
                                                   : Json::object();
        const auto before = disk_state(root_);
        try {
            (void)dispatch_operation(table, engine(), name, arguments);
        } catch (const AppError&) {
        }
        return changed_paths(before, disk_state(root_));
    }

    // The switch takes the whole provider, as the page sends it.
    static Json provider(const char* id) {
        return {{"id", id}, {"baseUrl", std::string("https://") + id + ".test/v1"}, {"apiKey", "sk-1"}};
    }

    std::string backup_id_;
};

// Read-only operations run beside a locked one, outside the operation lock: one that writes would race
// the writers. Each operation declared read-only runs here and must leave every file as it was.
TEST_F(ReadOnlyOperationsTest, NoOperationDeclaredReadOnlyChangesAFile) {
    std::size_t checked = 0;
    for (const OperationEntry& entry : operation_table()) {
        if (entry.access != Access::ReadOnly) continue;
        ++checked;
        EXPECT_EQ(changes_of(operation_table(), entry.name), std::vector<std::string>{}) << entry.name;
    }
    EXPECT_GT(checked, 0u);
}

// The check above catches a writer declared read-only: the switch, declared so, changes Codex's files.
TEST_F(ReadOnlyOperationsTest, AWriterDeclaredReadOnlyIsCaught) {
    const OperationEntry* found = nullptr;
    for (const OperationEntry& entry : operation_table())
        if (entry.name == "switch_provider") found = &entry;
    ASSERT_NE(found, nullptr);
    const OperationEntry misdeclared[] = {{"switch_provider", Access::ReadOnly, found->body}};
    const std::vector<std::string> changes = changes_of(misdeclared, "switch_provider");
    EXPECT_NE(std::find(changes.begin(), changes.end(), (codex_home_ / "config.toml").string()), changes.end());
}

}  // namespace
}  // namespace hl
