// The launch path with the real Codex CLI: `launch_codex` starts it in a terminal (a stand-in that gives
// it a pseudo-terminal inside a private network namespace), it takes our command line, home and working
// directory, and `stop_codex` ends it.
#include <regex>

#include "runtime_fixture.h"
#include "support/codex_cli/codex_cli.h"

namespace hl::test {
namespace {

class CodexCliLaunchTest : public RuntimeFixture {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    CodexCliLaunchTest() {
        if (!codex_cli().available()) return;
        // The launcher's node script needs node from the system; the terminal comes first, from bin.
        env_->set("PATH", bin().string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
        env_->set("CODEX_STUB_KEY", "stub");
        fs::create_symlink(codex_cli().program, bin() / "codex");
        script(bin() / "x-terminal-emulator",
               "shift\nexec " + shell_quote(codex_cli_support_dir() + "/run_offline.sh") + " --responses-stub " +
                   std::to_string(kCodexStubPort) + " " + shell_quote(log().string()) + " -- /usr/bin/python3 " +
                   shell_quote(codex_cli_support_dir() + "/pty_terminal.py") + " " + shell_quote(screen().string()) +
                   " -- \"$@\"\n");
        write_file(config_path(), codex_stub_config("alpha"));
        set_runtime({{"codexWorkdir", workdir().string()}});
        // Before the real Codex runs, the stand-in terminal starts the Responses stand-in and node starts
        // Codex's launcher: seconds on a busy machine, past the few the fixture's short watch allows.
        engine().launch_watch = patient(std::chrono::seconds(1));
    }

    fs::path workdir() const { return home_.root() / "work"; }
    fs::path screen() const { return home_.root() / "screen.log"; }
    fs::path log() const { return home_.root() / "requests.jsonl"; }

    // What the terminal shows, without its control sequences.
    std::string screen_text() const {
        if (!fs::exists(screen())) return "";
        static const std::regex controls("\x1b(\\[[0-9;?<>=]*[ -/]*[@-~]|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[@-Z\\\\-_])");
        return std::regex_replace(read_file(screen()), controls, "");
    }
    // Waits (at most a minute) until the screen shows `text`.
    testing::AssertionResult screen_shows(const std::string& text) const {
        return eventually(
            "the terminal to show \"" + text + "\"", std::chrono::minutes(1),
            [&] { return screen_text().find(text) != std::string::npos; }, std::chrono::milliseconds(100));
    }
    // Waits (at most half a minute: the real CLI under a sanitizer on a loaded machine) until no Codex runs.
    testing::AssertionResult no_codex_running() const {
        return eventually("every Codex to end", std::chrono::seconds(30), [&] { return running_codex_count() == 0; });
    }
};

TEST_F(CodexCliLaunchTest, TheRealCliRunsWithOurHomeAndWorkdirAndStops) {
    HL_REQUIRE_CODEX_CLI();
    const Json launched = call("launch_codex", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(launched.at("launched"), true);
    EXPECT_EQ(launched.at("mode"), "cli");
    EXPECT_EQ(launched.at("workdir"), workdir().string());

    // The interactive agent is up and waiting for a prompt, in the working directory it was given: it
    // accepted every option of our command line.
    ASSERT_TRUE(screen_shows("Ask Codex to do anything")) << screen_text();
    EXPECT_TRUE(screen_shows(workdir().string())) << screen_text();
    EXPECT_EQ(screen_text().find("error:"), std::string::npos) << screen_text();
    // Its state went into the launch's Codex home, not into one under HOME. The TUI makes its daemon's
    // folder there as it starts; what the daemon itself writes waits on a copy of some 400 MB of Codex's
    // program into the home, which a loaded machine can stretch past any fair bound.
    EXPECT_TRUE(eventually(
        "the TUI to make app-server-daemon in the launch's home", std::chrono::minutes(1),
        [&] { return fs::is_directory(codex_home_ / "app-server-daemon"); }, std::chrono::milliseconds(100)));
    EXPECT_FALSE(fs::exists(home_.root() / "home" / ".codex"));
    EXPECT_GE(running_codex_count(), 1u);
    ASSERT_EQ(engine().processes.size(), 1u);

    EXPECT_EQ(call("stop_codex", {{"configDir", codex_home_.string()}}),
              (Json{{"mode", "cli"}, {"stopped", true}, {"target", "codex"}}));
    EXPECT_TRUE(no_codex_running());
    EXPECT_TRUE(engine().processes.empty());
}

}  // namespace
}  // namespace hl::test
