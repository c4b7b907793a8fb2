// The launch with Debian's real xterm under Xvfb and the real Codex CLI: xterm exits 0 whatever its
// command does, so a Codex that refuses its config.toml must fail the launch with its own words, and
// one that starts must be reported as launched.
#include <gmock/gmock.h>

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
            (void)display_server_->wait_for(std::chrono::seconds(5));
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
        for (int i = 0; i < 300 && number.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fs::exists(number_file)) number = read_file(number_file);
            while (!number.empty() && number.back() == '\n') number.pop_back();
        }
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        env_->set("DISPLAY", ":" + number);
    }

    std::unique_ptr<platform::SpawnedProcess> display_server_;
};

TEST_F(XtermLaunchTest, ACodexThatRefusesItsConfigFailsTheLaunchWithItsOwnWords) {
    if (!ready()) GTEST_SKIP() << why_not();
    // Our checks pass; Codex itself refuses the value, as a hand edit in the TOML editor can leave it.
    // At the top, before the provider tables: appended, it would be a key of the last provider.
    write_file(config_path(), "sandbox_mode = \"bogus\"\n" + codex_stub_config("alpha"));
    engine().launch_watch = std::chrono::seconds(60);  // Codex's end ends the watch
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}),
                     testing::AllOf(testing::StartsWith("Codex launch failed: Codex ended at once with status 1:\n"),
                                    HasSubstr("sandbox_mode"), HasSubstr("bogus")));
    EXPECT_TRUE(engine().processes.empty());
    EXPECT_EQ(running_codex_count(), 0u);
}

TEST_F(XtermLaunchTest, ACodexThatStartsIsLaunched) {
    if (!ready()) GTEST_SKIP() << why_not();
    write_file(config_path(), codex_stub_config("alpha"));
    engine().launch_watch = std::chrono::milliseconds(1500);
    const Json launched = call("launch_codex", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(launched.at("launched"), true);
    EXPECT_GE(running_codex_count(), 1u);
    EXPECT_EQ(call("stop_codex", {{"configDir", codex_home_.string()}})["stopped"], true);
}

}  // namespace
}  // namespace hl::test
