#include <sys/wait.h>

#include <utility>

#include "runtime/codex_places.h"
#include "runtime/codex_processes.h"
#include "runtime/launch_plan.h"
#include "runtime_fixture.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

class LaunchAndStopTest : public RuntimeFixture {
protected:
    LaunchAndStopTest() {
        fake_terminal();
        codex_launcher(bin());
        write_file(config_path(), kLaunchableConfig);
    }
    fs::path workdir() const { return home_.root() / "work" / "new"; }
    void use_workdir() { set_runtime({{"codexWorkdir", workdir().string()}}); }
    Json launch() { return call("launch_codex", {{"configDir", codex_home_.string()}}); }
    Json stop() { return call("stop_codex", {{"configDir", codex_home_.string()}}); }
    std::string record() { return wait_for_file(home_.root() / "home" / "codex-record"); }
    // A process between fork and exec can be briefly missing from the table, so the count must hold
    // for a few reads in a row.
    void wait_for_codex_count(std::size_t count) {
        std::size_t seen = 0;
        int steady = 0;
        ASSERT_TRUE(eventually(std::to_string(count) + " processes named codex", std::chrono::seconds(10), [&] {
            seen = running_codex_count();
            steady = seen == count ? steady + 1 : 0;
            return steady >= 5;
        })) << "the last read saw " << seen;
    }
    // A second Codex home beside the test's own.
    fs::path other_home() const {
        fs::create_directories(root_ / "codex-b");
        return root_ / "codex-b";
    }
    // The launch markers kept in the data directory.
    std::size_t launch_records() {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(engine().paths.data_dir / "launches"))
            if (entry.path().extension() == ".launch") ++count;
        return count;
    }
    // A launch killed right after it started its terminal still comes up, as it would behind a program
    // killed then: its Codex runs before the next process stops it. Waits for that when a process of a
    // launch is there.
    void settle_killed_launch() {
        for (int look = 0; look < 5; ++look) {
            for (const auto& info : inspector_->list()) {
                if (inspector_->environment_value(info.pid, codex_places::kLaunchMarkerVariable)) {
                    wait_for_codex_count(2);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static void end(std::unique_ptr<platform::SpawnedProcess>& process) {
        (void)process->kill();
        (void)process->wait_for(patient(std::chrono::seconds(5)));
    }
};

TEST_F(LaunchAndStopTest, ConfigChecksComeFirstAndInOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"model = \"bad model\"\n", "model contains unsupported characters"},
        {"model = \"m\"\nmodel_reasoning_effort = \"max\"\n", "reasoning effort must be low, medium, high, or xhigh"},
        {"model = \"m\"\nmodel_provider = \"a\"\nmodel_providers = { a = { base_url = \"https://x.test\" } }\n",
         "active model_provider is missing from config.toml"},
        {"model = \"m\"\nmodel_provider = \"a\"\n[model_providers.a]\nbase_url = \"ftp://x.test\"\n",
         "Provider Base URL must be an absolute HTTP(S) URL"},
        {"model = \"m\"\nmodel_provider = \"a\"\n[model_providers.a]\nbase_url = \"https://x.test\"\nwire_api = \"Chat\"\n",
         "active Provider wire API is unsupported"},
        {"model = ", "invalid config.toml: "},
        {std::string("profile = \"work\"\n") + kLaunchableConfig,
         "Codex no longer supports a root `profile` key in config.toml and refuses to load it; remove the `profile` "
         "line and start Codex with `--profile work` and work.config.toml instead"},
    };
    for (const auto& c : cases) {
        write_file(config_path(), c.first);
        EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}), ::testing::StartsWith(c.second));
    }
    // Missing config.toml is reported before the (broken) settings are even read.
    fs::remove(config_path());
    set_runtime({{"codexCommand", "cli:a\nb"}});
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}), "config.toml was not found");
    EXPECT_EQ(running_codex_count(), 0u);
}

// Codex's default configuration (a ChatGPT user's config.toml names no model_provider, often no model)
// starts Codex's built-in provider; a named provider without its table says what to do.
TEST_F(LaunchAndStopTest, CodexDefaultsLaunchAndAMissingProviderSaysWhatToDo) {
    for (const char* config : {"", "model_reasoning_effort = \"high\"\n", "model = \"m\"\nmodel_provider = \"ollama\"\n"}) {
        write_file(config_path(), config);
        EXPECT_EQ(launch()["launched"], true) << config;
        stop();
    }
    write_file(config_path(), "model_provider = \"relay\"\n");
    EXPECT_APP_ERROR(launch(), ::testing::AllOf(::testing::StartsWith("active model_provider is missing from config.toml: "),
                                                ::testing::HasSubstr("[model_providers.relay]"),
                                                ::testing::HasSubstr("Switch to a saved provider")));
}

TEST_F(LaunchAndStopTest, LaunchRunsTheCliInATerminalWithItsHomeAndWorkdir) {
    use_workdir();
    Json result = launch();
    // The id of the launch, for what becomes of its Codex later.
    EXPECT_EQ(result["launchId"].get<std::string>().size(), 36u);
    result.erase("launchId");
    EXPECT_EQ(result, (Json{{"activeProviderId", nullptr},
                            {"configDir", codex_home_.string()},
                            {"launched", true},
                            {"mode", "cli"},
                            {"target", "codex"},
                            {"workdir", workdir().string()}}));
    // CODEX_HOME is the launch's home whatever the program's own; the workdir was created.
    EXPECT_EQ(record(), codex_home_.string() + "\n" + workdir().string() +
                            "\n--cd\n" + workdir().string() + "\n--sandbox\nworkspace-write\n--ask-for-approval\non-request\n");
    // The terminal runs the command through the watch's wrapper, which hands it on unchanged.
    const std::string terminal_args = read_file(home_.root() / "home/terminal-args");
    EXPECT_THAT(terminal_args, ::testing::StartsWith("-e\n/bin/sh\n-c\n"));
    EXPECT_THAT(terminal_args, ::testing::EndsWith("\n" + (bin() / "codex").string() + "\n--cd\n" + workdir().string() +
                                                   "\n--sandbox\nworkspace-write\n--ask-for-approval\non-request\n"));
    EXPECT_EQ(engine().processes.size(), 1u);
}

TEST_F(LaunchAndStopTest, RefusedLaunchesStartNothing) {
    write_file(home_.root() / "blocker", "");
    set_runtime({{"codexWorkdir", (home_.root() / "blocker" / "sub").string()}});
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}),
                     (home_.root() / "blocker" / "sub").string() + ": Not a directory (os error 20)");
    set_runtime({{"codexCommand", "cli:missing-codex"}});
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}), "Codex CLI was not found: missing-codex");
    set_runtime({{"codexCommand", "OpenAI.Codex_2p2nqsd0c76g0!App"}});
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}),
              "Codex Desktop application was not found: OpenAI.Codex_2p2nqsd0c76g0!App");
    // A terminal that can't be started (no "#!"), then none at all.
    set_runtime({{"codexCommand", "cli:codex"}});
    write_file(bin() / "x-terminal-emulator", "exit 0\n");
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}),
              "Codex launch failed: Exec format error (os error 8)");
    fs::remove(bin() / "x-terminal-emulator");
    EXPECT_APP_ERROR(call("launch_codex", {{"configDir", codex_home_.string()}}), std::string(kNoTerminalMessage));
    EXPECT_TRUE(engine().processes.empty());
    EXPECT_EQ(running_codex_count(), 0u);
}

// The terminal exits 0 whatever its command did, as Debian's xterm does: only the watch of the launch's
// own Codex tells a launch from one that ended at once.
TEST_F(LaunchAndStopTest, ACliThatEndsWithinTheWatchIsNoLaunchAndSaysWhy) {
    script(bin() / "x-terminal-emulator", "shift\n\"$@\"\nexit 0\n");
    engine().launch_watch = std::chrono::seconds(30);  // a Codex that ends ends the watch at once
    const std::pair<std::string, std::string> cases[] = {
        {"echo 'starting' >&2\necho 'Error loading config.toml: unknown variant `bogus`' >&2\nexit 1\n",
         "Codex launch failed: Codex ended at once with status 1:\nstarting\n"
         "Error loading config.toml: unknown variant `bogus`"},
        {"exit 0\n", "Codex launch failed: Codex ended at once with status 0 and no error output"},
        // RUST_BACKTRACE set: Codex's own words, not the frames after them.
        {"echo 'Error: unknown variant `bogus` in sandbox_mode' >&2\necho >&2\necho 'Stack backtrace:' >&2\n"
         "i=0; while [ $i -lt 40 ]; do echo \"  $i: frame\" >&2; i=$((i+1)); done\nexit 1\n",
         "Codex launch failed: Codex ended at once with status 1:\nError: unknown variant `bogus` in sandbox_mode"},
        // Long output: the first error line, then the last lines.
        {"echo 'starting' >&2\necho 'error: --sandbox is invalid' >&2\n"
         "i=0; while [ $i -lt 20 ]; do echo \"note $i\" >&2; i=$((i+1)); done\nexit 2\n",
         "Codex launch failed: Codex ended at once with status 2:\nerror: --sandbox is invalid\n\u2026\nnote 8\nnote 9\n"
         "note 10\nnote 11\nnote 12\nnote 13\nnote 14\nnote 15\nnote 16\nnote 17\nnote 18\nnote 19"},
    };
    for (const auto& [body, error] : cases) {
        script(bin() / "codex", body);
        EXPECT_APP_ERROR(launch(), error);
        EXPECT_TRUE(engine().processes.empty());
        // The status and words were read from files of ours, and none is left behind.
        EXPECT_TRUE(fs::is_empty(engine().paths.data_dir / "launches"));
    }
}

// A terminal slower to start than the watch: the Codex that then refuses its config a moment after it
// shows up (longer than a look takes) still fails the launch.
TEST_F(LaunchAndStopTest, ACodexBehindASlowTerminalGetsAWholeWatch) {
    engine().launch_watch = std::chrono::seconds(1);
    script(bin() / "x-terminal-emulator", "shift\n/bin/sleep 1.2\n\"$@\"\nexit 0\n");
    script(bin() / "codex", "echo 'Error loading config.toml' >&2\n/bin/sleep 0.1\nexit 1\n");
    EXPECT_APP_ERROR(launch(), "Codex launch failed: Codex ended at once with status 1:\nError loading config.toml");
    EXPECT_TRUE(engine().processes.empty());
}

// A Codex that fails after the watch (slower to fail with RUST_BACKTRACE set) was launched, and its
// failure is told afterwards with its own words; a stop that finds it ended forgets the launch.
TEST_F(LaunchAndStopTest, ACodexThatEndsAfterTheWatchIsToldWithItsWords) {
    engine().launch_watch = std::chrono::milliseconds(100);
    const fs::path go = home_.root() / "go";
    script(bin() / "codex", "while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.02; done\n"
                            "echo 'Error: stream disconnected before completion' >&2\nexit 1\n");
    const std::string id = launch()["launchId"];
    const auto outcome = [&](const std::string& launch_id) { return call("get_launch_outcome", {{"launchId", launch_id}}); };
    EXPECT_EQ(outcome(id), (Json{{"ended", false}, {"failure", nullptr}}));
    write_file(go, "");
    Json ended;
    EXPECT_TRUE(eventually("the launch's outcome to say it ended", std::chrono::seconds(10),
                           [&] { return (ended = outcome(id))["ended"].get<bool>(); }));
    EXPECT_EQ(ended, (Json{{"ended", true}, {"failure", "Codex ended with status 1:\nError: stream disconnected before completion"}}));
    EXPECT_EQ(stop()["stopped"], false);
    EXPECT_EQ(outcome(id), (Json{{"ended", true}, {"failure", nullptr}}));
    EXPECT_TRUE(fs::is_empty(engine().paths.data_dir / "launches"));
    EXPECT_APP_ERROR(outcome("../state"), "unknown launch id");
}

TEST_F(LaunchAndStopTest, ALaunchInWhichCodexNeverRunsFailsAndEndsItsTerminal) {
    engine().launch_watch = std::chrono::milliseconds(20);  // so Codex has 400 ms to show up
    script(bin() / "x-terminal-emulator", "exec /bin/sleep 300\n");
    EXPECT_APP_ERROR(launch(), ::testing::StartsWith("Codex launch failed: Codex was not running "));
    EXPECT_TRUE(engine().processes.empty());
    EXPECT_TRUE(eventually("the terminal to end", std::chrono::seconds(5), [&] { return inspector_->list().empty(); }));
}

TEST_F(LaunchAndStopTest, ARelativeWorkingDirectoryIsRefusedAtSaveAndAtLaunch) {
    EXPECT_APP_ERROR(call("update_runtime_settings", {{"input", {{"codexWorkdir", "projects/app"}}}}),
                     "Codex working directory must be an absolute path: projects/app");
    call("update_runtime_settings", {{"input", {{"codexWorkdir", ""}}}});  // empty: the default, accepted
    set_runtime({{"codexWorkdir", "projects/app"}});  // kept by an older version
    EXPECT_APP_ERROR(launch(), "Codex working directory must be an absolute path: projects/app");
    EXPECT_FALSE(fs::exists(env_->cwd_.value() / "projects"));
    EXPECT_TRUE(engine().processes.empty());
}

TEST_F(LaunchAndStopTest, OneStopEndsEveryLaunchedTreeAndForgetsThem) {
    launch();
    launch();
    wait_for_codex_count(4);  // each: the launcher script and its native child
    EXPECT_EQ(stop(), (Json{{"mode", "cli"}, {"stopped", true}, {"target", "codex"}}));
    wait_for_codex_count(0);
    EXPECT_TRUE(engine().processes.empty());
    EXPECT_EQ(stop()["stopped"], false);
}

TEST_F(LaunchAndStopTest, AChildThatEndedByItselfIsNotStoppedButForgotten) {
    launch();
    wait_for_codex_count(2);
    // Codex ends after the watch (the user quit it): the terminal's command, and the terminal, end.
    for (const auto& info : inspector_->list())
        if (info.name == "codex") (void)platform::kill_if_unchanged(info);
    ASSERT_TRUE(ends_within(*engine().processes.front()->process, "the terminal to end", std::chrono::seconds(5)));
    EXPECT_EQ(stop()["stopped"], false);
    EXPECT_TRUE(engine().processes.empty());
}

TEST_F(LaunchAndStopTest, AForeignCodexBlocksTheStopAndNothingOfOursIsKilled) {
    launch();
    wait_for_codex_count(2);
    auto foreign = start_foreign_codex();
    wait_for_codex_count(3);
    EXPECT_APP_ERROR(call("stop_codex", {{"configDir", codex_home_.string()}}),
              "Codex CLI is running outside Harborlite (PID " + std::to_string(foreign->pid()) +
                  "). Close it manually before switching providers.");
    EXPECT_EQ(running_codex_count(), 3u);
    EXPECT_EQ(engine().processes.size(), 1u);
    end(foreign);
    EXPECT_EQ(stop()["stopped"], true);
}

TEST_F(LaunchAndStopTest, ACodexOutsideOurTreeIsOursByItsMarker) {
    // A terminal that hands the command to a process outside its own tree, then exits.
    script(bin() / "x-terminal-emulator", "shift\n( \"$@\" > /dev/null 2>&1 & )\nexit 0\n");
    launch();
    wait_for_codex_count(2);
    ASSERT_TRUE(ends_within(*engine().processes.front()->process, "the terminal to end", std::chrono::seconds(5)));
    EXPECT_EQ(stop()["stopped"], true);
    wait_for_codex_count(0);
    EXPECT_TRUE(engine().processes.empty());
}

// The window after a restart, or the command line, keeps no child of the process that launched Codex:
// the marker kept in the data directory still names that Codex and its terminal as ours.
TEST_F(LaunchAndStopTest, ALaterProcessStopsTheCodexAnEarlierOneLaunched) {
    launch();
    wait_for_codex_count(2);
    ASSERT_EQ(launch_records(), 1u);
    const std::vector<std::shared_ptr<ChildProcess>> earlier = std::exchange(engine().processes, {});
    EXPECT_EQ(stop(), (Json{{"mode", "cli"}, {"stopped", true}, {"target", "codex"}}));
    wait_for_codex_count(0);
    EXPECT_TRUE(ends_within(*earlier.front()->process, "the terminal to end", std::chrono::seconds(5)));
    // The launch has ended: its kept marker goes with it.
    EXPECT_EQ(launch_records(), 0u);
    EXPECT_EQ(stop()["stopped"], false);
}

TEST_F(LaunchAndStopTest, EachHomeStopsOnlyItsOwnCodex) {
    write_file(other_home() / "config.toml", kLaunchableConfig);
    launch();
    wait_for_codex_count(2);
    call("launch_codex", {{"configDir", other_home().string()}});
    wait_for_codex_count(4);
    auto others = start_foreign_codex(other_home());  // the user's own, for the other home
    wait_for_codex_count(5);

    // This home's stop ends its own Codex and terminal; the other home's two go on.
    EXPECT_EQ(stop()["stopped"], true);
    wait_for_codex_count(3);
    ASSERT_EQ(engine().processes.size(), 1u);
    EXPECT_EQ(engine().processes.front()->codex_home, other_home());
    EXPECT_FALSE(engine().processes.front()->process->has_exited());

    // The other home's stop, from a later process: the user's Codex there blocks it, then ours goes.
    const std::vector<std::shared_ptr<ChildProcess>> earlier = std::exchange(engine().processes, {});
    EXPECT_APP_ERROR(call("stop_codex", {{"configDir", other_home().string()}}),
                     "Codex CLI is running outside Harborlite (PID " + std::to_string(others->pid()) +
                         "). Close it manually before switching providers.");
    EXPECT_EQ(running_codex_count(), 3u);
    end(others);
    EXPECT_EQ(call("stop_codex", {{"configDir", other_home().string()}})["stopped"], true);
    wait_for_codex_count(0);
    EXPECT_TRUE(ends_within(*earlier.front()->process, "the other home's terminal to end", std::chrono::seconds(5)));
}

// The home a Codex works in is the one its environment names, as Codex picks it.
TEST_F(LaunchAndStopTest, AForeignCodexBlocksOnlyTheStopOfItsOwnHome) {
    const fs::path user = root_ / "user";
    fs::create_directories(user);
    fs::create_symlink(codex_home_, user / ".codex");
    struct Case {
        const char* label;
        std::optional<fs::path> codex_home;
        std::optional<fs::path> home_dir;
        bool blocks;
    };
    const Case cases[] = {
        {"CODEX_HOME names it", codex_home_, std::nullopt, true},
        {"HOME holds it as .codex, through a link", std::nullopt, user, true},
        {"CODEX_HOME names another home", other_home(), std::nullopt, false},
        {"HOME holds another home", std::nullopt, root_, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto foreign = start_foreign_codex(c.codex_home, c.home_dir);
        wait_for_codex_count(1);
        if (c.blocks) EXPECT_APP_ERROR(stop(), ::testing::HasSubstr("(PID " + std::to_string(foreign->pid()) + ")"));
        else EXPECT_EQ(stop()["stopped"], false);
        EXPECT_EQ(running_codex_count(), 1u);
        end(foreign);
        wait_for_codex_count(0);
    }
}

// A kill or an errno at each file-system call of a launch (in another home, a kill): the answer
// agrees with what runs, and the next stop (of the next process, after a kill) ends whatever the launch
// started, refusing nothing as foreign, and leaves no marker behind.
// An entry of its own, with the fault tables' longer bound: every row is a launch, and a kill's a fork.
class LaunchFaultTable : public LaunchAndStopTest {};

TEST_F(LaunchFaultTable, AFaultAtAnyCallOfALaunchLeavesNoCodexUnknown) {
    engine().launch_watch = std::chrono::milliseconds(20);
    const std::pair<fs::path, std::vector<FaultMode>> places[] = {
        {codex_home_, {FaultMode::Killed, FaultMode::FailedOnce, FaultMode::FailedFromThen}},
        {other_home(), {FaultMode::Killed}},
    };
    for (const auto& [home, modes] : places) {
        write_file(home / "config.toml", kLaunchableConfig);
        const Json arguments = {{"configDir", home.string()}};
        const auto counts = count_faultable_calls([&] { call("launch_codex", arguments); });
        EXPECT_EQ(call("stop_codex", arguments)["stopped"], true);
        wait_for_codex_count(0);
        for (const FaultMode mode : modes) {
            for (const NamedInjection& fault : faults_of(counts, mode)) {
                SCOPED_TRACE(home.filename().string() + ": " + fault.label);
                const FaultyAnswer answer = run_faulty_child_answer(fault.injection, [&] { call("launch_codex", arguments); });
                if (answer.killed) settle_killed_launch();
                if (answer.failed) {
                    EXPECT_EQ(running_codex_count(), 0u) << answer.error;
                }
                const Json stopped = call("stop_codex", arguments);
                if (!answer.killed) {
                    EXPECT_EQ(stopped["stopped"], !answer.failed);
                }
                wait_for_codex_count(0);
                EXPECT_TRUE(engine().processes.empty());
                // A marker kept by a launch whose last process was still going at the stop goes at the next.
                (void)call("stop_codex", arguments);
                EXPECT_EQ(launch_records(), 0u);
            }
        }
    }
}

TEST_F(LaunchAndStopTest, DesktopStopsAnswerAsWithoutThePackage) {
    set_runtime({{"codexCommand", "OpenAI.Codex_2p2nqsd0c76g0!App"}});
    EXPECT_APP_ERROR(call("stop_codex", {{"configDir", codex_home_.string()}}), "Codex Desktop is not installed");
    set_runtime({{"codexCommand", "NoBang.App"}});
    EXPECT_APP_ERROR(call("stop_codex", {{"configDir", codex_home_.string()}}), "invalid Codex Desktop application id");
}

}  // namespace
}  // namespace hl::test
