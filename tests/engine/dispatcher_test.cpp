#include <future>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "support/app_error_assertions.h"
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

TEST(OperationTable, SortedUniqueWithSeventeenReadOnlyOfFiftyOne) {
    std::set<std::string_view> seen;
    std::string_view previous;
    int read_only = 0;
    for (const auto& entry : operation_table()) {
        EXPECT_LT(previous, entry.name);
        EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
        if (entry.access == Access::ReadOnly) ++read_only;
        previous = entry.name;
    }
    EXPECT_EQ(seen.size(), 51u);
    EXPECT_EQ(read_only, 17);
}

}  // namespace
}  // namespace hl
