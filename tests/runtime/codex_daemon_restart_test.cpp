// A restart of Codex's app-server daemon whose own command gives up before the new daemon is ready: the
// answer follows the new daemon, restarted once it answers on its control socket within the daemon's
// bound, and a failure when it never does.
#include "platform/file_lock.h"
#include "codex_daemon/codex_daemon.h"
#include "codex_daemon/daemon_refresh.h"
#include "runtime_fixture.h"
#include "support/app_error_assertions.h"
#include "support/test_paths.h"

namespace hl::test {
namespace {

using namespace std::chrono_literals;

class CodexDaemonRestartTest : public RuntimeFixture {
protected:
    CodexDaemonRestartTest() {
        // The home's daemon program, as the CLI copies it in, and the daemon it runs now.
        fs::create_directories(program_.parent_path());
        fs::copy_file(build_dir() / "harborlite-slow-codex-daemon", program_);
        fs::create_directories(codex_home_ / "app-server-daemon");
        platform::SpawnRequest request{.program = program_, .arguments = {"serve", "0"}};
        request.environment = env_->entries();
        request.environment.emplace_back("CODEX_HOME", codex_home_.string());
        first_ = platform::spawn_process(request);
        write_file(codex_home_ / "app-server-daemon" / "daemon.pid", "{\"pid\": " + std::to_string(first_->pid()) + "}");
        // Until its exec is done the process is still this test's, and no daemon is found.
        EXPECT_TRUE(eventually("the daemon to run its program", 10s,
                               [&] { return running_codex_daemon(engine(), codex_home_).has_value(); }));
    }

    // The engine again, with the daemon's bound given.
    void daemon_bound(std::chrono::milliseconds bound) {
        EngineSettings settings = offline_test_settings();
        settings.waits.codex_daemon = bound;
        engine_.reset();
        engine_ = open_test_engine(home_, settings);
        engine().environment = env_;
        engine().process_inspector = inspector_;
    }

    fs::path program_ = codex_home_ / "packages" / "app-server-daemon" / "releases" / "0.169.0" / "bin" / "codex";
    std::unique_ptr<platform::SpawnedProcess> first_;
};

TEST_F(CodexDaemonRestartTest, ANewDaemonThatAnswersLateWasRestarted) {
    write_file(codex_home_ / "ready-after-ms", "300");
    daemon_bound(patient(60s));
    EXPECT_EQ(restart_codex_daemon(engine(), codex_home_), DaemonAction::Restarted);
    EXPECT_TRUE(ends_within(*first_, "the earlier daemon to end", 10s));
}

// Failed restarts: a new daemon that never answers, within a short bound; and one that ended, which is
// not waited for (its bound is longer than the case's own). The short bound also holds Codex's own
// command, so it leaves room for that to start and end on a loaded machine.
TEST_F(CodexDaemonRestartTest, ANewDaemonThatNeverAnswersOrEndedIsAFailedRestart) {
    const struct {
        const char* ready_after_ms;
        std::chrono::milliseconds bound;
    } cases[] = {{"3600000", patient(8s)}, {"-1", 3600s}};
    for (const auto& c : cases) {
        write_file(codex_home_ / "ready-after-ms", c.ready_after_ms);
        daemon_bound(c.bound);
        EXPECT_APP_ERROR(restart_codex_daemon(engine(), codex_home_),
                         "Codex's app-server daemon could not be restarted: Error: app server did not become ready")
            << c.ready_after_ms;
    }
}

// A daemon that read the files before a change stays recorded while a session is open: a launch is
// refused then, and the next start of the program restarts it once none is. The daemon started by that
// restart is newer and is left alone by every later start.
TEST_F(CodexDaemonRestartTest, AStaleDaemonRestartsAtTheFirstStartWithNoSessionOpen) {
    daemon_bound(patient(60s));
    fs::create_directories(codex_home_ / "thread-writer-locks");
    auto session = std::make_optional(platform::open_or_create_read_write(codex_home_ / "thread-writer-locks" / "t.lock"));
    ASSERT_TRUE(platform::try_lock_exclusive(*session));

    EXPECT_EQ(refresh_codex_daemon(engine(), codex_home_, true, "open"), (Json{{"action", "sessionsOpen"}, {"message", "open"}}));
    EXPECT_APP_ERROR(restart_stale_codex_daemon_before_launch(engine(), codex_home_), std::string(kSessionsOpenRefusal));
    restart_stale_codex_daemons(engine());
    EXPECT_FALSE(first_->wait_for(0ms)) << "restarted under an open session";

    session.reset();
    restart_stale_codex_daemons(engine());
    EXPECT_TRUE(ends_within(*first_, "the earlier daemon to end", 10s));
    const std::optional<platform::ProcessInfo> newer = running_codex_daemon(engine(), codex_home_);
    ASSERT_TRUE(newer);
    restart_stale_codex_daemons(engine());
    restart_stale_codex_daemon_before_launch(engine(), codex_home_);
    const std::optional<platform::ProcessInfo> after = running_codex_daemon(engine(), codex_home_);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pid, newer->pid);
    EXPECT_EQ(after->start_time, newer->start_time);
}

// A change cut short (begun, never followed by the look at the daemon): whatever daemon runs at the
// next start read the files before it or during it, and is restarted.
TEST_F(CodexDaemonRestartTest, AChangeCutShortMakesTheRunningDaemonStale) {
    daemon_bound(patient(60s));
    begin_codex_pair_change(engine(), codex_home_);
    restart_stale_codex_daemons(engine());
    EXPECT_TRUE(ends_within(*first_, "the earlier daemon to end", 10s));
    EXPECT_TRUE(running_codex_daemon(engine(), codex_home_));
}

// Kept only for the providers a sync moved sessions to, a daemon still serves new sessions right: a
// launch beside an open session goes ahead.
TEST_F(CodexDaemonRestartTest, ADaemonStaleForTheProvidersAloneDoesNotHoldALaunchBack) {
    daemon_bound(patient(60s));
    fs::create_directories(codex_home_ / "thread-writer-locks");
    const platform::FileDescriptor session = platform::open_or_create_read_write(codex_home_ / "thread-writer-locks" / "t.lock");
    ASSERT_TRUE(platform::try_lock_exclusive(session));
    EXPECT_EQ(refresh_codex_daemon(engine(), codex_home_, false, "open").at("action"), "sessionsOpen");
    restart_stale_codex_daemon_before_launch(engine(), codex_home_);
    EXPECT_FALSE(first_->wait_for(0ms));
}

}  // namespace
}  // namespace hl::test
