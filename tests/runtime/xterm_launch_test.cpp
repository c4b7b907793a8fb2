// The launch with Debian's real xterm under Xvfb and the real Codex CLI: xterm exits 0 whatever its
// command does, so a Codex that refuses its config.toml must fail the launch with its own words, and
// one that starts must be reported as launched.
#include <gmock/gmock.h>

#include <utility>

#include "codex_daemon/codex_daemon.h"
#include "runtime_fixture.h"
#include "support/codex_cli/codex_cli.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

constexpr const char* kXterm = "/usr/bin/xterm";

class XtermLaunchTest : public RuntimeFixture {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    XtermLaunchTest() {
        if (!ready()) return;
        start_display();
        // The node launcher needs node from the system. The terminal named first on PATH is xterm itself,
        // run inside a private network namespace so nothing Codex does leaves the machine.
        env_->set("PATH", bin().string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
        env_->set("CODEX_STUB_KEY", "stub");
        fs::create_symlink(codex_cli().program, bin() / "codex");
        script(bin() / "x-terminal-emulator",
               "exec " + shell_quote(codex_cli_support_dir() + "/run_offline.sh") + " --responses-stub " +
                   std::to_string(kCodexStubPort) + " " + shell_quote((home_.root() / "requests.jsonl").string()) +
                   " -- " + kXterm + " \"$@\"\n");
        set_runtime({{"codexWorkdir", (home_.root() / "work").string()}});
    }
    ~XtermLaunchTest() override {
        if (display_server_) {
            (void)display_server_->kill();
            (void)display_server_->wait_for(patient(std::chrono::seconds(5)));
        }
    }

    static bool ready() { return codex_cli().available() && fs::exists(kXterm) && fs::exists("/usr/bin/Xvfb"); }
    static std::string why_not() {
        return codex_cli().available() ? "xterm or Xvfb is not installed" : codex_cli().why_not;
    }

    // An Xvfb of this test's own on a free display number, which it writes to a file when it is ready.
    void start_display() {
        const fs::path number_file = home_.root() / "display";
        platform::SpawnRequest request;
        request.program = "/bin/sh";
        request.arguments = {"-c", "exec /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>\"$1\"",
                             "xvfb", number_file.string()};
        request.environment = env_->entries();
        display_server_ = platform::spawn_process(request);
        std::string number;
        ASSERT_TRUE(eventually(
            "Xvfb to write its display number", std::chrono::seconds(15),
            [&] {
                if (fs::exists(number_file)) number = read_file(number_file);
                while (!number.empty() && number.back() == '\n') number.pop_back();
                return !number.empty();
            },
            std::chrono::milliseconds(50)));
        env_->set("DISPLAY", ":" + number);
    }

    // The running Codex TUIs (not the app-server daemon) whose CODEX_HOME is `home`.
    std::size_t tuis_in(const fs::path& home) const {
        std::size_t count = 0;
        for (const auto& info : inspector_->list())
            if (info.name == "codex" && !is_codex_daemon_process(info) &&
                inspector_->environment_value(info.pid, "CODEX_HOME") == home.string())
                ++count;
        return count;
    }
    void set_runtime_of(const fs::path& home, const Json& entry) { write_runtime_settings(state_path(), home, entry); }

    std::unique_ptr<platform::SpawnedProcess> display_server_;
};

TEST_F(XtermLaunchTest, ACodexThatRefusesItsConfigFailsTheLaunchWithItsOwnWords) {
    if (!ready()) GTEST_SKIP() << why_not();
    // Our checks pass; Codex itself refuses the value, as a hand edit in the TOML editor can leave it.
    // At the top, before the provider tables: appended, it would be a key of the last provider.
    write_file(config_path(), "sandbox_mode = \"bogus\"\n" + codex_stub_config("alpha"));
    engine().launch_watch = patient(std::chrono::seconds(60));  // Codex's end ends the watch
    // With RUST_BACKTRACE set, Codex follows its error line with the frames of a backtrace.
    for (const char* backtrace : {"0", "1"}) {
        SCOPED_TRACE(backtrace);
        env_->set("RUST_BACKTRACE", backtrace);
        EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}),
                         testing::AllOf(testing::StartsWith("Codex launch failed: Codex ended at once with status 1:\n"),
                                        HasSubstr("Error: unknown variant `bogus`"), HasSubstr("sandbox_mode"),
                                        testing::Not(HasSubstr("backtrace"))));
        EXPECT_TRUE(engine().processes.empty());
        EXPECT_EQ(running_codex_count(), 0u);
    }
}

// A Codex slower to fail than the watch (with RUST_BACKTRACE=full it now and then is) was launched: its
// failure is told afterwards with its own words. Here Codex starts a second late, behind a script of its
// name the watch sees running.
TEST_F(XtermLaunchTest, ACodexThatFailsAfterTheWatchIsToldWithItsOwnWords) {
    if (!ready()) GTEST_SKIP() << why_not();
    write_file(config_path(), "sandbox_mode = \"bogus\"\n" + codex_stub_config("alpha"));
    fs::remove(bin() / "codex");
    script(bin() / "codex", "/bin/sleep 1\nexec " + shell_quote(codex_cli().program) + " \"$@\"\n");
    env_->set("RUST_BACKTRACE", "full");
    engine().launch_watch = std::chrono::milliseconds(300);
    const Json launched = call("launch_codex", {{"configDir", codex_home_.string()}});
    ASSERT_EQ(launched["launched"], true);
    Json outcome;
    EXPECT_TRUE(eventually("the launch's outcome to say Codex ended", std::chrono::seconds(30), [&] {
        outcome = call("get_launch_outcome", {{"launchId", launched["launchId"]}});
        return outcome["ended"].get<bool>();
    }));
    EXPECT_THAT(outcome["failure"].get<std::string>(),
                testing::AllOf(testing::StartsWith("Codex ended with status 1:\n"), HasSubstr("Error: unknown variant `bogus`"),
                               testing::Not(HasSubstr("backtrace"))));
}

// Two homes, a real Codex launched for each; the window restarted since, so the stop knows them only by
// their kept markers. Each home's stop ends its own Codex and terminal and leaves the other's running.
TEST_F(XtermLaunchTest, EachHomesStopEndsOnlyItsOwnCodex) {
    if (!ready()) GTEST_SKIP() << why_not();
    const fs::path other = root_ / "codex-b";
    fs::create_directories(other);
    write_file(config_path(), codex_stub_config("alpha"));
    write_file(other / "config.toml", codex_stub_config("beta"));
    set_runtime_of(other, {{"codexWorkdir", (home_.root() / "work").string()}});
    engine().launch_watch = patient(std::chrono::milliseconds(1500));  // xterm and Codex get this to show up
    EXPECT_EQ(call("launch_codex", {{"configDir", codex_home_.string()}})["launched"], true);
    EXPECT_EQ(call("launch_codex", {{"configDir", other.string()}})["launched"], true);
    const auto earlier = std::exchange(engine().processes, {});
    ASSERT_GE(tuis_in(codex_home_), 1u);
    ASSERT_GE(tuis_in(other), 1u);

    EXPECT_EQ(call("stop_codex", {{"configDir", codex_home_.string()}})["stopped"], true);
    EXPECT_TRUE(eventually("the first home's Codex to end", std::chrono::seconds(30),
                           [&] { return tuis_in(codex_home_) == 0; }));
    EXPECT_GE(tuis_in(other), 1u);
    EXPECT_TRUE(ends_within(*earlier[0]->process, "the first home's xterm to close", std::chrono::seconds(10)));
    EXPECT_FALSE(earlier[1]->process->has_exited()) << "the other home's xterm was closed";

    EXPECT_EQ(call("stop_codex", {{"configDir", other.string()}})["stopped"], true);
    EXPECT_TRUE(eventually("the other home's Codex to end", std::chrono::seconds(30),
                           [&] { return tuis_in(other) == 0; }));
    EXPECT_TRUE(ends_within(*earlier[1]->process, "the other home's xterm to close", std::chrono::seconds(10)));
}

TEST_F(XtermLaunchTest, ACodexThatStartsIsLaunched) {
    if (!ready()) GTEST_SKIP() << why_not();
    write_file(config_path(), codex_stub_config("alpha"));
    engine().launch_watch = patient(std::chrono::milliseconds(1500));  // xterm and Codex get this to show up
    const Json launched = call("launch_codex", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(launched.at("launched"), true);
    EXPECT_GE(running_codex_count(), 1u);
    EXPECT_EQ(call("stop_codex", {{"configDir", codex_home_.string()}})["stopped"], true);
}

}  // namespace
}  // namespace hl::test
