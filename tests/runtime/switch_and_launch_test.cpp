/*
 * Checks switch_provider_and_launch. In one call it stops a Codex this program launched for the
 * home, writes the chosen provider into that home's config.toml, and launches Codex again through
 * the terminal. The fixture puts a recording terminal and a recording codex launcher on PATH, and
 * it starts from a config with an old model. The launcher's record file therefore shows which
 * CODEX_HOME a launch got. A Codex started outside the program for the same home blocks the switch
 * before anything is written. One of another home is left running, and a failed launch keeps the
 * switched config.
 */
#include "runtime_fixture.h"

namespace hl::test {
namespace {

// The provider each test switches to; input() adds the test's home as configDir.
const Json kWork = {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://api.work.test/v1"},
                    {"model", "gpt-w"}, {"apiKey", "sk-work"}};

class SwitchAndLaunchTest : public RuntimeFixture {
protected:
    SwitchAndLaunchTest() {
        fake_terminal();
        codex_launcher(bin());
        write_file(config_path(), "model = \"old\"\n");
    }
    Json input() const {
        Json copy = kWork;
        copy["configDir"] = codex_home_.string();
        return copy;
    }
};

TEST_F(SwitchAndLaunchTest, StopsSwitchesAndLaunchesInOneStep) {
    Json result = call("switch_provider_and_launch", {{"input", input()}});
    // Nothing was running yet, so nothing was stopped.
    EXPECT_EQ(result["stopped"], false);
    EXPECT_EQ(result["state"]["model"], "gpt-w");
    EXPECT_EQ(result["launch"]["launched"], true);
    EXPECT_EQ(result["launch"]["activeProviderId"], "work");
    // The launcher writes CODEX_HOME as its first line, so the record must start with the test's
    // home.
    EXPECT_EQ(wait_for_file(home_.root() / "home/codex-record").substr(0, codex_home_.string().size()), codex_home_.string());

    // Again, with the arguments themselves as input: the first Codex is stopped on the way.
    Json again = call("switch_provider_and_launch", input());
    // The first launch was stopped and dropped, so only the new process is tracked.
    EXPECT_EQ(again["stopped"], true);
    EXPECT_EQ(engine().processes.size(), 1u);
}

// The switch of switch-and-launch: a provider without a key at another host gets no ChatGPT login.
TEST_F(SwitchAndLaunchTest, SaysWhyALoginIsWithheld) {
    // A stored login token that the switch must withhold, because the provider has no key and its
    // host is not the default one; the state names the host and the config gets
    // requires_openai_auth = false.
    write_file(auth_path(), R"({"tokens": {"access_token": "t"}})");
    Json keyless = input();
    keyless.erase("apiKey");
    Json result = call("switch_provider_and_launch", {{"input", keyless}});
    EXPECT_THAT(result["state"].value("loginWithheld", ""), testing::HasSubstr("api.work.test"));
    EXPECT_THAT(read_file(config_path()), testing::HasSubstr("requires_openai_auth = false"));
}

TEST_F(SwitchAndLaunchTest, AnInputThatIsNotAnObjectStopsNothing) {
    // One launch first, so a bad input that wrongly stopped it would leave no tracked process.
    call("switch_provider_and_launch", {{"input", input()}});
    const std::string config = read_file(config_path());
    // A string, an array and null are each refused before any stop or write.
    for (const Json& bad : {Json("work"), Json::array({"work"}), Json(nullptr)}) {
        EXPECT_APP_ERROR(call("switch_provider_and_launch", {{"input", bad}}), "input must be an object") << bad;
        EXPECT_EQ(engine().processes.size(), 1u);
    }
    EXPECT_EQ(read_file(config_path()), config);
}

TEST_F(SwitchAndLaunchTest, AForeignCodexBlocksTheSwitch) {
    auto foreign = start_foreign_codex();
    // Waits until the inspector sees the foreign process, so the switch cannot miss it.
    ASSERT_TRUE(eventually("the foreign Codex to run", std::chrono::seconds(5), [&] { return running_codex_count() == 1; }));
    EXPECT_APP_ERROR(call("switch_provider_and_launch", {{"input", input()}}),
              "Codex CLI is running outside Harborlite (PID " + std::to_string(foreign->pid()) +
                  "). Close it manually before switching providers.");
    EXPECT_EQ(read_file(config_path()), "model = \"old\"\n");
    // No backup shows that the switch stopped before writing anything.
    EXPECT_EQ(backup_count(), 0u);
    (void)foreign->kill();
    (void)foreign->wait_for(patient(std::chrono::seconds(5)));
}

// Another home's Codex, launched by the program or started by the user, keeps running and blocks nothing.
TEST_F(SwitchAndLaunchTest, TheCodexOfAnotherHomeIsLeftAlone) {
    const fs::path other = root_ / "codex-b";
    fs::create_directories(other);
    write_file(other / "config.toml", kLaunchableConfig);
    call("launch_codex", {{"configDir", other.string()}});
    auto foreign = start_foreign_codex(other);
    // The launched Codex counts twice, as the launcher script and its native child, and the
    // foreign one makes three.
    ASSERT_TRUE(eventually("3 processes named codex", std::chrono::seconds(5), [&] { return running_codex_count() >= 3; }));
    ASSERT_EQ(running_codex_count(), 3u);

    Json result = call("switch_provider_and_launch", {{"input", input()}});
    EXPECT_EQ(result["stopped"], false);
    EXPECT_EQ(result["launch"]["configDir"], codex_home_.string());
    // The other home's launch stays tracked and running beside the new one.
    ASSERT_EQ(engine().processes.size(), 2u);
    EXPECT_FALSE(engine().processes.front()->process->has_exited());
    EXPECT_EQ(read_file(other / "config.toml"), kLaunchableConfig);
    EXPECT_TRUE(platform::read_process(foreign->pid()).has_value());
    (void)foreign->kill();
    (void)foreign->wait_for(patient(std::chrono::seconds(5)));
}

TEST_F(SwitchAndLaunchTest, AFailedLaunchKeepsTheSwitch) {
    // missing-codex is not on PATH, so the launch fails after the config has already been
    // switched.
    set_runtime({{"codexCommand", "cli:missing-codex"}});
    // The error puts a prefix saying the config was already switched before the launch plan's own
    // message.
    EXPECT_APP_ERROR(call("switch_provider_and_launch", {{"input", input()}}),
              "配置已切换，但 Codex 启动失败: Codex CLI was not found: missing-codex");
    EXPECT_NE(read_file(config_path()).find("model = \"gpt-w\""), std::string::npos);
    EXPECT_TRUE(engine().processes.empty());
}

}  // namespace
}  // namespace hl::test
