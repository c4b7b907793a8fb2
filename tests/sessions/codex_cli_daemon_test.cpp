// The real CLI's app-server daemon beside the program. The TUI (driven in a pseudo-terminal) starts a
// daemon that outlives it and keeps the key it read at its start: a switch restarts it, so the next
// session sends the new key to the new host; a sync leaves a session open in the TUI whole; a synced
// session resumes with its history. The TUIs, the daemon and the program's own calls all run in one
// private network namespace with the stand-in of the Responses API.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <list>
#include <regex>
#include <thread>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/uuid.h"
#include "sessions/session_home_fixture.h"
#include "support/codex_cli/codex_cli.h"
#include "support/invoke_tool.h"
#include "support/scoped_processes.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

// The longest wait on one event of the CLI: its first start copies its daemon's 400 MB.
constexpr std::chrono::seconds kEventWait{90};

template <class Ready>
bool wait_until(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kEventWait;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

const std::string kHostA = "127.0.0.1:" + std::to_string(kCodexStubPort);
const std::string kHostB = "127.0.0.2:" + std::to_string(kCodexStubPort);

Json provider(const char* id, const std::string& host, const char* key) {
    return {{"id", id}, {"providerName", id}, {"baseUrl", "http://" + host + "/v1"}, {"model", "gpt-test"}, {"apiKey", key}};
}

class CodexCliDaemonTest : public SessionHomeTest {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    CodexCliDaemonTest() : scope_(random_uuid_v4()), inspector_(scope_) {
        home_.set(kTestScopeVariable, scope_);
        home_.set("CODEX_STUB_KEY", "stub");
        fs::create_directories(work_);
        write_file(codex_home_ / "config.toml", "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n");
    }
    ~CodexCliDaemonTest() override {
        tuis_.clear();
        end_scoped_processes(inspector_);
        if (space_) (void)space_->wait_for(std::chrono::seconds(5));
    }

    platform::SpawnRequest request(const std::string& program, std::vector<std::string> arguments) {
        platform::SpawnRequest spawn;
        spawn.program = program;
        spawn.arguments = std::move(arguments);
        spawn.environment = platform::environment_entries();
        spawn.workdir = work_;
        return spawn;
    }

    // The namespace with the stand-in, held open by a process inside it.
    bool open_namespace() {
        const fs::path ready = root_ / "namespace-ready";
        space_ = platform::spawn_process(request(codex_cli_support_dir() + "/run_offline.sh",
                                                 {"--responses-stub", std::to_string(kCodexStubPort), log_.string(), "--",
                                                  "/bin/sh", "-c", "touch " + shell_quote(ready.string()) + " && exec sleep 600"}));
        if (!wait_until([&] { return fs::exists(ready); })) return false;
        write_file(invoke_in_namespace_, "#!/bin/sh\nexec /usr/bin/nsenter -t " + std::to_string(space_->pid()) +
                                             " -n " + shell_quote((build_dir() / "harborlite-invoke").string()) + " \"$@\"\n");
        fs::permissions(invoke_in_namespace_, fs::perms::owner_all);
        return true;
    }
    std::vector<std::string> in_namespace(std::vector<std::string> command) {
        command.insert(command.begin(), {"-t", std::to_string(space_->pid()), "-n"});
        return command;
    }

    // The program's operation, run inside the namespace: a daemon it restarts starts there.
    Json invoke(const std::string& command, const Json& arguments) {
        const InvokeResult result = run_invoke_tool(command, arguments.dump(), invoke_in_namespace_.string());
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        return result.status == 0 ? parse_json_text(result.out) : Json();
    }
    Json switch_to(const Json& input) { return invoke("switch_provider", {{"input", input}}); }

    // An interactive Codex in a terminal of its own: `arguments` after the program.
    struct Tui {
        std::unique_ptr<platform::SpawnedProcess> process;
        fs::path screen, keys;
    };
    Tui& open_tui(const std::vector<std::string>& arguments = {}) {
        Tui tui;
        const std::string name = "tui-" + std::to_string(tuis_.size());
        tui.screen = root_ / (name + ".screen");
        tui.keys = root_ / (name + ".keys");
        std::vector<std::string> command = {"/usr/bin/env", "PTY_TERMINAL_INPUT=" + tui.keys.string(), "/usr/bin/python3",
                                            codex_cli_support_dir() + "/pty_terminal.py", tui.screen.string(), "--",
                                            codex_cli().program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        tui.process = platform::spawn_process(request("/usr/bin/nsenter", in_namespace(command)));
        tuis_.push_back(std::move(tui));
        return tuis_.back();
    }
    // What the terminal shows, without control sequences and blanks.
    static std::string screen_of(const Tui& tui) {
        if (!fs::exists(tui.screen)) return "";
        static const std::regex controls("\x1b(\\[[0-9;?<>=]*[ -/]*[@-~]|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[@-Z\\\\-_])|\\s");
        return std::regex_replace(read_file(tui.screen), controls, "");
    }
    static bool shows(const Tui& tui, const std::string& text) {
        return wait_until([&] { return screen_of(tui).find(text) != std::string::npos; });
    }
    static void type(const Tui& tui, const std::string& keys) {
        const int fd = ::open(tui.keys.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << tui.keys;
        ASSERT_EQ(::write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        ::close(fd);
    }
    // Types a prompt and sends it; Enter is repeated while the TUI is still settling and keeps it.
    bool ask(const Tui& tui, const std::string& prompt) {
        if (!shows(tui, "AskCodextodoanything")) return false;
        type(tui, prompt);
        if (!shows(tui, prompt)) return false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            type(tui, "\r");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < deadline) {
                if (request_with(prompt)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return false;
    }

    std::vector<Json> requests() const { return stub_requests(log_); }
    // The turn's request. Beside a new thread's first turn Codex sends another that quotes the prompt,
    // to title the thread: it asks for an answer in a JSON schema of its own, and may be logged first.
    std::optional<Json> request_with(const std::string& text) const {
        for (const Json& request : requests()) {
            const Json& body = request.at("body");
            const bool titles = body.is_object() && body.value(Json::json_pointer("/text/format/type"), "") == "json_schema";
            if (!titles && body.dump().find(text) != std::string::npos) return request;
        }
        return std::nullopt;
    }
    CommandResult codex_in_namespace(const std::vector<std::string>& arguments) {
        std::string command = "cd " + shell_quote(work_.string()) + " && /usr/bin/nsenter -t " +
                              std::to_string(space_->pid()) + " -n " + shell_quote(codex_cli().program);
        for (const std::string& argument : arguments) command += " " + shell_quote(argument);
        return run_shell(command + " </dev/null");
    }

    // The daemon named in its pid file runs its own program. The file is there, empty, while the TUI is
    // still putting the daemon in place; a TUI ended then takes the daemon's start with it.
    bool daemon_runs() const {
        const fs::path pid_file = codex_home_ / "app-server-daemon" / "daemon.pid";
        if (!fs::exists(pid_file)) return false;
        const Json record = Json::parse(read_file(pid_file), nullptr, false);
        if (!record.is_object() || !record.contains("pid") || !record.at("pid").is_number_integer()) return false;
        const auto program = platform::process_executable(record.at("pid").get<pid_t>());
        return program && program->find("/packages/app-server-daemon/") != std::string::npos;
    }

    std::string scope_;
    ScopedProcessInspector inspector_;
    fs::path work_ = root_ / "work";
    fs::path log_ = root_ / "requests.jsonl";
    fs::path invoke_in_namespace_ = root_ / "invoke-in-namespace";
    std::unique_ptr<platform::SpawnedProcess> space_;
    std::list<Tui> tuis_;
};

TEST_F(CodexCliDaemonTest, ASwitchRestartsTheDaemonSoTheNewHostGetsTheNewKey) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    ASSERT_TRUE(open_namespace());
    EXPECT_EQ(switch_to(provider("alpha", kHostA, "sk-ONE")).at("codexDaemon").at("action"), "notRunning");

    // A TUI starts the daemon, which reads auth.json now and outlives the TUI.
    Tui& first = open_tui();
    ASSERT_TRUE(shows(first, "AskCodextodoanything")) << screen_of(first);
    ASSERT_TRUE(wait_until([&] { return daemon_runs(); }));
    (void)first.process->kill();
    (void)first.process->wait_for(std::chrono::seconds(10));

    const Json switched = switch_to(provider("beta", kHostB, "sk-TWO"));
    EXPECT_EQ(switched.at("codexDaemon"), (Json{{"action", "restarted"}, {"message", nullptr}}));

    Tui& second = open_tui();
    ASSERT_TRUE(ask(second, "second-marker")) << screen_of(second);
    const Json request = *request_with("second-marker");
    EXPECT_EQ(request.at("host"), kHostB);
    EXPECT_EQ(request.at("authorization"), "Bearer sk-TWO");
    for (const Json& seen : requests())
        EXPECT_FALSE(seen.at("host") == kHostB && seen.at("authorization") == "Bearer sk-ONE") << seen.dump();

    // Its session is open: the daemon is left alone, and the answer says what that means.
    const Json again = switch_to(provider("alpha", kHostA, "sk-ONE"));
    EXPECT_EQ(again.at("codexDaemon").at("action"), "sessionsOpen");
    EXPECT_THAT(again.at("codexDaemon").at("message").get<std::string>(),
                HasSubstr("keep the previous provider and key until they are closed"));
}

TEST_F(CodexCliDaemonTest, ASyncLeavesASessionOpenInTheTuiWholeAndASyncedSessionResumes) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    ASSERT_TRUE(open_namespace());
    switch_to(provider("alpha", kHostA, "sk-ONE"));
    Tui& tui = open_tui();
    ASSERT_TRUE(ask(tui, "first-marker")) << screen_of(tui);

    // The daemon holds the session's lock while the TUI has it open: the sync names it and leaves it.
    const Json during = invoke("sync_sessions_provider", {{"targetProvider", "beta"}});
    EXPECT_EQ(during.at("changedDatabaseRows"), 0) << during.dump();
    EXPECT_THAT(during.at("errors"), testing::ElementsAre(HasSubstr("is open in Codex and was left as it was; try again once it is closed")));
    ASSERT_TRUE(ask(tui, "second-marker")) << screen_of(tui);
    EXPECT_THAT(request_with("second-marker")->at("body").dump(), HasSubstr("first-marker"));

    // Once Codex is closed the sync moves the session; "beta" is shorter than "alpha", and the history
    // index's byte offsets still point at the starts of lines.
    (void)tui.process->kill();
    ASSERT_EQ(codex_in_namespace({"app-server", "daemon", "stop"}).status, 0);
    const Json after = invoke("sync_sessions_provider", {{"targetProvider", "beta"}});
    ASSERT_EQ(after.at("changedDatabaseRows"), 1) << after.dump();
    write_file(codex_home_ / "config.toml", codex_stub_config("beta"));
    const CommandResult resumed =
        codex_in_namespace({"exec", "--skip-git-repo-check", "resume", "--last", "third-marker"});
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    const std::string body = request_with("third-marker")->at("body").dump();
    EXPECT_THAT(body, HasSubstr("first-marker"));
    EXPECT_THAT(body, HasSubstr("second-marker"));

    SQLite::Database history((codex_home_ / "thread_history_1.sqlite").string(), SQLite::OPEN_READONLY);
    SQLite::Database state((codex_home_ / "state_5.sqlite").string(), SQLite::OPEN_READONLY);
    const std::string rollout = read_file(state.execAndGet("SELECT rollout_path FROM threads").getString());
    SQLite::Statement turns(history, "SELECT rollout_byte_offset, rollout_end_byte_offset FROM thread_turns");
    int checked = 0;
    while (turns.executeStep()) {
        for (int column = 0; column < 2; ++column) {
            if (turns.getColumn(column).isNull()) continue;
            const auto offset = static_cast<std::size_t>(turns.getColumn(column).getInt64());
            ASSERT_LE(offset, rollout.size());
            EXPECT_EQ(rollout[offset - 1], '\n') << "offset " << offset << " is inside a line";
            ++checked;
        }
    }
    EXPECT_GE(checked, 4);
}

}  // namespace
}  // namespace hl::test
