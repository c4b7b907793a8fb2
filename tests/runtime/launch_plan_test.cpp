/*
 * Checks build_launch_plan, which turns the stored codexCommand and codexWorkdir into a
 * LaunchPlan. A "cli:" target is resolved to an executable, through PATH or a fallback
 * installation, and becomes a fixed command line. That command counts as available only when a
 * terminal emulator is on PATH. Any other target is taken as a desktop application id, which these
 * cases never find and which yields an empty command. Empty or malformed targets raise an
 * application error instead of a plan.
 */
#include "runtime/launch_plan.h"

#include "runtime_fixture.h"

namespace hl::test {
namespace {

class LaunchPlanTest : public RuntimeFixture {
protected:
    // Writes both settings through set_runtime, then builds the plan for the test's Codex home
    // from the engine's state as it then stands.
    LaunchPlan plan_for(const std::string& target, const std::string& workdir = "/work") {
        set_runtime({{"codexCommand", target}, {"codexWorkdir", workdir}});
        return build_launch_plan(engine(), codex_home_);
    }
    // The command every CLI plan is expected to hold: the resolved program, the workdir after
    // --cd, then a fixed sandbox and approval policy, seven strings in all.
    static std::vector<std::string> cli_command(const std::string& program, const std::string& workdir = "/work") {
        return {program, "--cd", workdir, "--sandbox", "workspace-write", "--ask-for-approval", "on-request"};
    }
};

TEST_F(LaunchPlanTest, CliTargetsResolveThroughPathWhateverThePrefixCase) {
    fake_terminal();
    fs::path codex = script(bin() / "codex", "exit 0\n");
    // The prefix is matched without regard to case and the name after it is trimmed, so "CLI:
    // codex " resolves just as "cli:codex" does.
    for (const char* target : {"cli:codex", "CLI: codex ", "Cli:codex"}) {
        LaunchPlan plan = plan_for(target);
        EXPECT_EQ(plan.target, "codex");
        EXPECT_EQ(plan.mode, LaunchMode::Cli);
        // Available only because fake_terminal put x-terminal-emulator on PATH.
        EXPECT_TRUE(plan.launcher_available);
        EXPECT_EQ(plan.launcher_message, "Codex CLI available: " + codex.string());
        EXPECT_EQ(plan.command, cli_command(codex.string()));
        EXPECT_EQ(plan.settings.conversation_mode, "shared");  // the settings come along
    }
    // A full path is taken as it is; the command text is one name, never split at blanks.
    EXPECT_EQ(plan_for("cli:" + codex.string()).command[0], codex.string());
    // The blank is kept, so "codex --yolo" is looked up as one file name, is not found, and still
    // stands unchanged as the program.
    LaunchPlan split = plan_for("cli:codex --yolo");
    EXPECT_EQ(split.launcher_message, "Codex CLI was not found: codex --yolo");
    EXPECT_EQ(split.command, cli_command("codex --yolo"));
}

TEST_F(LaunchPlanTest, ACodexCommandMissingFromPathFallsBackToTheFirstInstallation) {
    fake_terminal();
    fs::path npm = script(home_.root() / "home/.npm-global/lib/node_modules/@openai/codex/bin/codex", "echo 0.46.0\n");
    // With no codex on PATH, both a bare name and a missing CODEX.EXE in upper case fall back to
    // this installation, but a missing codex.bat does not and stays unavailable with its own path
    // as the program.
    EXPECT_EQ(plan_for("cli:codex").command[0], npm.string());
    EXPECT_EQ(plan_for("cli:/missing/CODEX.EXE").command[0], npm.string());
    LaunchPlan bat = plan_for("cli:/missing/codex.bat");
    EXPECT_FALSE(bat.launcher_available);
    EXPECT_EQ(bat.launcher_message, "Codex CLI was not found: /missing/codex.bat");
    EXPECT_EQ(bat.command[0], "/missing/codex.bat");
}

TEST_F(LaunchPlanTest, WithoutATerminalTheCliIsUnavailable) {
    script(bin() / "codex", "exit 0\n");
    EXPECT_FALSE(plan_for("cli:codex").launcher_available);
    EXPECT_EQ(plan_for("cli:codex").launcher_message, std::string(kNoTerminalMessage));
    // xterm on PATH serves as a terminal just as x-terminal-emulator does.
    script(bin() / "xterm", "exit 0\n");
    EXPECT_TRUE(plan_for("cli:codex").launcher_available);
}

TEST_F(LaunchPlanTest, DesktopTargetsNeverFindTheAppAndStartNothing) {
    // Any attempt to start the app through this script would create $HOME/started, which the last
    // check rules out.
    script(bin() / "explorer.exe", "touch \"$HOME/started\"\n");
    LaunchPlan plan = plan_for("OpenAI.Codex_2p2nqsd0c76g0!App");
    EXPECT_EQ(plan.mode, LaunchMode::Desktop);
    EXPECT_FALSE(plan.launcher_available);
    EXPECT_EQ(plan.launcher_message, "Codex Desktop application was not found: OpenAI.Codex_2p2nqsd0c76g0!App");
    EXPECT_TRUE(plan.command.empty());
    // A target without "!" is still a desktop id and is kept as given.
    EXPECT_EQ(plan_for("NoBang.App").target, "NoBang.App");
    EXPECT_FALSE(fs::exists(home_.root() / "home/started"));
}

TEST_F(LaunchPlanTest, UnusableTargetsFail) {
    // A cli target of only blanks and tabs is empty; an id holding a space, slash or backslash is
    // invalid.
    const std::pair<const char*, const char*> cases[] = {
        {"cli: \t ", "Codex CLI command is empty"},
        {"Open AI!App", "invalid Codex Desktop application id"},
        {"a/b!App", "invalid Codex Desktop application id"},
        {"a\\b!App", "invalid Codex Desktop application id"},
    };
    for (const auto& c : cases) EXPECT_APP_ERROR(plan_for(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace hl::test
