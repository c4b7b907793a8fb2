// Several harborlite-invoke processes on one data directory and Codex home: killed at random moments,
// or running side by side. Codex's config.toml and auth.json must always agree after the next start.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/invoke_fixture.h"
#include "support/test_paths.h"
#include "providers/config_toml.h"

namespace hl::test {
namespace {

const char* const kBusyText =
    "another Harborlite instance is busy changing the configuration; try again when it has finished";

// Starts the tool with its output thrown away; the caller waits for it.
pid_t spawn_invoke(const std::string& command, const std::string& arguments) {
    const std::string tool = (build_dir() / "harborlite-invoke").string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(tool.c_str(), tool.c_str(), command.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

Json provider(const std::string& name) {
    return {{"input",
             {{"id", name}, {"providerName", name}, {"baseUrl", "https://" + name + ".test/v1"}, {"model", "gpt-" + name},
              {"apiKey", "sk-" + name}}}};
}

class ManyProcessesTest : public InvokeFixture {
protected:
    // The key in auth.json belongs to the provider config.toml makes active: both name the same one.
    void expect_pair_agrees(const std::string& label) {
        const std::string config = read_file(config_path());
        const std::string auth = read_file(auth_path());
        const toml::Document document = parse_toml_document(config);
        const auto active = document.root().string_member("model_provider");
        ASSERT_TRUE(active) << label << "\n" << config;
        const auto url = document.root().get("model_providers").get(*active).string_member("base_url");
        ASSERT_TRUE(url) << label << "\n" << config;
        // https://NAME.test/v1 goes with sk-NAME.
        const std::string name = url->substr(8, url->find(".test") - 8);
        EXPECT_EQ(parse_json_text(auth).value("OPENAI_API_KEY", ""), "sk-" + name) << label << "\n" << config;
    }

    void expect_no_leftovers(const std::string& label) {
        for (const auto& entry : fs::directory_iterator(codex_home_))
            EXPECT_NE(entry.path().extension(), ".tmp") << label << ": " << entry.path();
        for (const auto& entry : fs::directory_iterator(backups_dir()))
            EXPECT_TRUE(fs::exists(entry.path() / "metadata.json")) << label << ": " << entry.path();
        EXPECT_FALSE(fs::exists(home_.data_dir() / "pending-change.json")) << label;
    }
};

// Real SIGKILLs at random moments of switches and restores; each next start (a read-only call) must
// find the pair whole.
TEST_F(ManyProcessesTest, KilledAtRandomMomentsTheNextStartFindsThePairWhole) {
    invoke_ok("set_backup_limit", {{"limit", 200}});
    invoke_ok("switch_provider", provider("first"));
    invoke_ok("switch_provider", provider("second"));
    const Json first_state = invoke_ok("list_backups")[0]["id"];  // taken just before "second"
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delay_us(0, 150'000);
    for (int round = 0; round < 24; ++round) {
        const bool restore = round % 3 == 2;
        const std::string command = restore ? "restore_backup" : "switch_provider";
        const Json arguments = restore ? Json{{"backupId", first_state}} : provider(round % 2 == 0 ? "third" : "fourth");
        const pid_t child = spawn_invoke(command, arguments.dump());
        // kill(-1) would signal every process there is: never without a child of our own.
        ASSERT_GT(child, 0) << "fork failed";
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        invoke_ok("get_codex_state");  // the next start
        const std::string label = "round " + std::to_string(round) + " (" + command + ")";
        expect_pair_agrees(label);
        expect_no_leftovers(label);
    }
}

// Twenty processes switching and saving at once: every call is done or refused with the lock's text,
// the database never reports itself locked, and the pair agrees at the end.
TEST_F(ManyProcessesTest, TwentyProcessesAtOnceNeverInterleaveAChange) {
    invoke_ok("switch_provider", provider("first"));
    std::vector<std::thread> callers;
    std::vector<InvokeResult> results(20);
    for (int i = 0; i < 20; ++i) {
        callers.emplace_back([&results, i] {
            const std::string name = "p" + std::to_string(i);
            if (i % 2 == 0) {
                results[i] = run_invoke_tool("switch_provider", provider(name).dump());
            } else {
                const std::string text = "model = \"gpt\"\nmodel_provider = \"" + name + "\"\n[model_providers." + name +
                                         "]\nbase_url = \"https://" + name + ".test/v1\"\n";
                results[i] = run_invoke_tool("save_provider_toml_config",
                                             Json{{"input", {{"configText", text}, {"apiKey", "sk-" + name}}}}.dump());
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    int done = 0;
    for (const InvokeResult& result : results) {
        if (result.status == 0) {
            ++done;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, std::string(kBusyText) + "\n");
        }
    }
    EXPECT_GT(done, 0);
    expect_pair_agrees("after the twenty");
    expect_no_leftovers("after the twenty");
}

}  // namespace
}  // namespace hl::test
