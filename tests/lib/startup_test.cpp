#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "lib/startup.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "support/test_files.h"

namespace hl {
namespace {

// Whatever a start-up step throws ends the process with status 101 and the start-up text, never with
// an abort.
TEST(StartupStepDeathTest, AnyExceptionEndsWithStatus101AndTheStartUpText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw AppError::message("no data directory"); }),
                ::testing::ExitedWithCode(101), "^unable to initialize Harborlite: no data directory\n$");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw std::filesystem::filesystem_error("cannot", std::error_code()); }),
                ::testing::ExitedWithCode(101), "^unable to initialize Harborlite: .*cannot");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw std::bad_alloc(); }), ::testing::ExitedWithCode(101),
                "^unable to initialize Harborlite: std::bad_alloc\n$");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw 5; }), ::testing::ExitedWithCode(101),
                "^unable to initialize Harborlite: unknown error\n$");
    EXPECT_EQ(startup_step_or_exit([] { return 7; }), 7);
}

// The engine opened beside the window: its one notification comes whether it is asked for before or
// after the opening has settled, and a failure ends the process as an engine opened first would.
TEST(EngineOpeningTest, NotifiesOnceAndGivesTheEngine) {
    test::TempHome home;
    EngineOpening early;
    std::atomic<int> early_calls{0};
    std::promise<void> notified;
    early.when_settled([&] {
        if (++early_calls == 1) notified.set_value();
    });
    const std::shared_ptr<Engine> engine = early.wait_or_exit();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->paths.data_dir, home.data_dir());

    int late_calls = 0;
    early.when_settled([&] { ++late_calls; });
    EXPECT_EQ(late_calls, 1);  // already settled: at once, on the caller's thread
    EXPECT_EQ(early.wait_or_exit(), engine);
    notified.get_future().wait();
    EXPECT_EQ(early_calls, 1);
}

TEST(EngineOpeningDeathTest, AFailingEngineEndsWithStatus101AndTheStartUpText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempHome home;
    std::ofstream(home.root() / "not-a-directory") << "";
    home.set("XDG_DATA_HOME", (home.root() / "not-a-directory").string());
    // The child that runs the statement starts this test over, its own TempHome too, and exits without
    // removing it: made inside this one, it goes when this one does.
    home.set("TMPDIR", home.root().string());
    EXPECT_EXIT(EngineOpening().wait_or_exit(), ::testing::ExitedWithCode(101), "^unable to initialize Harborlite: ");
}

// A writer of the settings killed mid-write leaves its temporary beside state.json: the next start
// removes it, and nothing else there.
TEST(TidyUnfinishedWorkTest, RemovesTheSettingsTemporariesAndKeepsTheSettings) {
    test::TempHome home;
    const std::shared_ptr<Engine> engine = test::open_test_engine(home);
    const std::filesystem::path data = engine->paths.data_dir;
    test::write_file(data / "state.json", "{\"backupLimit\":3}");
    test::write_file(data / ".state.json.0b0c9a63-3c1f-4a8e-9d2b-1f1e2d3c4b5a.tmp", "{\"backupLi");
    test::write_file(data / ".state.json.notes", "mine");
    tidy_unfinished_work(engine->paths, UpdateSettings{});
    EXPECT_FALSE(std::filesystem::exists(data / ".state.json.0b0c9a63-3c1f-4a8e-9d2b-1f1e2d3c4b5a.tmp"));
    EXPECT_EQ(test::read_file(data / "state.json"), "{\"backupLimit\":3}");
    EXPECT_EQ(test::read_file(data / ".state.json.notes"), "mine");
}

}  // namespace
}  // namespace hl
