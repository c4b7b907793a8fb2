// The real CLI's app-server daemon beside the program. The TUI (driven in a pseudo-terminal) starts a
// daemon that outlives it and keeps the key it read at its start: a switch restarts it, so the next
// session sends the new key to the new host; with a session open a switch or a restore writes nothing,
// so no new session sends a key to another host; a daemon left with an earlier key is restarted at the
// next start of the program once no session is open; a sync leaves a session open in the TUI whole; a
// synced session resumes with its history. The TUIs, the daemon and the program's own calls all run in
// one private network namespace with the stand-in of the Responses API.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <list>
#include <map>
#include <regex>
#include <thread>

#include "platform/child_process.h"
#include "platform/file_lock.h"
#include "platform/environment.h"
#include "platform/uuid.h"
#include "sessions/session_home_fixture.h"
#include "support/codex_cli/codex_cli.h"
#include "support/invoke_tool.h"
#include "support/patience.h"
#include "support/scoped_processes.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

// The longest wait on one event of the CLI: its first start copies its daemon's 400 MB.
constexpr std::chrono::seconds kEventWait{90};

template <class Ready>
testing::AssertionResult wait_until(std::string_view awaited, Ready ready) {
    return eventually(awaited, kEventWait, ready, std::chrono::milliseconds(100));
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
        if (space_) (void)space_->wait_for(patient(std::chrono::seconds(5)));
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
    testing::AssertionResult open_namespace() {
        const fs::path ready = root_ / "namespace-ready";
        space_ = platform::spawn_process(request(codex_cli_support_dir() + "/run_offline.sh",
                                                 {"--responses-stub", std::to_string(kCodexStubPort), log_.string(), "--",
                                                  "/bin/sh", "-c", "touch " + shell_quote(ready.string()) + " && exec sleep 600"}));
        if (auto opened = wait_until("the network namespace to open", [&] { return fs::exists(ready); }); !opened)
            return opened;
        write_file(invoke_in_namespace_, "#!/bin/sh\nexec /usr/bin/nsenter -t " + std::to_string(space_->pid()) +
                                             " -n " + shell_quote((build_dir() / "harborlite-invoke").string()) + " \"$@\"\n");
        fs::permissions(invoke_in_namespace_, fs::perms::owner_all);
        return testing::AssertionSuccess();
    }
    std::vector<std::string> in_namespace(std::vector<std::string> command) {
        command.insert(command.begin(), {"-t", std::to_string(space_->pid()), "-n"});
        return command;
    }

    // The program's operation, run inside the namespace: a daemon it restarts starts there. Each run is
    // a start of the program too.
    InvokeResult try_invoke(const std::string& command, const Json& arguments) {
        return run_invoke_tool(command, arguments.dump(), invoke_in_namespace_.string());
    }
    Json invoke(const std::string& command, const Json& arguments) {
        const InvokeResult result = try_invoke(command, arguments);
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
    static testing::AssertionResult shows(const Tui& tui, const std::string& text) {
        return wait_until("the terminal to show " + text, [&] { return screen_of(tui).find(text) != std::string::npos; });
    }
    static void type(const Tui& tui, const std::string& keys) {
        const int fd = ::open(tui.keys.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << tui.keys;
        ASSERT_EQ(::write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        ::close(fd);
    }
    // Types a prompt and sends it; Enter is repeated while the TUI is still settling and keeps it.
    testing::AssertionResult ask(const Tui& tui, const std::string& prompt) {
        if (auto ready = shows(tui, "AskCodextodoanything"); !ready) return ready;
        type(tui, prompt);
        if (auto typed = shows(tui, prompt); !typed) return typed;
        constexpr int kEnters = 20;
        constexpr std::chrono::seconds kEachEnter{5};
        for (int attempt = 0; attempt < kEnters; ++attempt) {
            type(tui, "\r");
            if (eventually("the turn's request", kEachEnter, [&] { return request_with(prompt).has_value(); }, std::chrono::milliseconds(100)))
                return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << gave_up_waiting("the turn's request with " + prompt + " after " +
                                                                  std::to_string(kEnters) + " Enters",
                                                              patient(kEachEnter) * kEnters);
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

    // A TUI ended, as its user closes it; a daemon it started runs on.
    static void close_tui(Tui& tui) {
        (void)tui.process->kill();
        (void)tui.process->wait_for(patient(std::chrono::seconds(10)));
    }
    // A TUI that has started the home's daemon and ended before any turn: the daemon runs with the key
    // it read now, and holds no thread lock.
    testing::AssertionResult start_daemon_without_session() {
        Tui& tui = open_tui();
        if (auto ready = shows(tui, "AskCodextodoanything"); !ready) return ready;
        if (auto runs = wait_until("the home's daemon to run", [&] { return daemon_runs(); }); !runs) return runs;
        close_tui(tui);
        return testing::AssertionSuccess();
    }
    // The turn that carried `marker` went to `host` with `key`.
    void expect_turn_sent(const std::string& marker, const std::string& host, const std::string& key) const {
        const std::optional<Json> request = request_with(marker);
        ASSERT_TRUE(request) << marker;
        EXPECT_EQ(request->at("host"), host) << marker;
        EXPECT_EQ(request->at("authorization"), "Bearer " + key) << marker;
    }
    // Every request the stand-in saw carried the Authorization `keys` names for its host.
    void expect_each_host_got_only(const std::map<std::string, std::string>& keys) const {
        for (const Json& request : requests()) {
            const auto host = request.at("host").get<std::string>();
            const Json& authorization = request.at("authorization");
            EXPECT_TRUE(keys.contains(host) && authorization == keys.at(host)) << request.dump();
        }
    }
    std::string pair_text() const {
        const auto text = [](const fs::path& path) { return fs::exists(path) ? read_file(path) : "<absent>"; };
        return text(codex_home_ / "config.toml") + "\n---\n" + text(codex_home_ / "auth.json");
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
    ASSERT_TRUE(wait_until("the home's daemon to run", [&] { return daemon_runs(); }));
    (void)first.process->kill();
    (void)first.process->wait_for(patient(std::chrono::seconds(10)));

    const Json switched = switch_to(provider("beta", kHostB, "sk-TWO"));
    EXPECT_EQ(switched.at("codexDaemon"), (Json{{"action", "restarted"}, {"message", nullptr}}));

    Tui& second = open_tui();
    ASSERT_TRUE(ask(second, "second-marker")) << screen_of(second);
    const Json request = *request_with("second-marker");
    EXPECT_EQ(request.at("host"), kHostB);
    EXPECT_EQ(request.at("authorization"), "Bearer sk-TWO");
    for (const Json& seen : requests())
        EXPECT_FALSE(seen.at("host") == kHostB && seen.at("authorization") == "Bearer sk-ONE") << seen.dump();

}

// With a session open in a TUI, a switch and a restore that would change the pair write nothing: a second
// session opened beside it, and one opened once Codex is stopped (its daemon with it) and the switch
// made, each send the key of the host they reach; none sends a key to another host.
TEST_F(CodexCliDaemonTest, WithASessionOpenNoNewSessionSendsAKeyToAnotherHost) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    ASSERT_TRUE(open_namespace());
    switch_to(provider("alpha", kHostA, "sk-ONE"));
    Tui& first = open_tui();
    ASSERT_TRUE(ask(first, "first-marker")) << screen_of(first);

    const std::string before = pair_text();
    const InvokeResult switched = try_invoke("switch_provider", {{"input", provider("beta", kHostB, "sk-TWO")}});
    EXPECT_NE(switched.status, 0) << switched.out;
    // The backup the first switch took holds the pair before it: restoring it would change the pair.
    const Json backups = invoke("list_backups", Json::object());
    ASSERT_EQ(backups.size(), 1u) << backups.dump();
    const InvokeResult restored = try_invoke("restore_backup", {{"backupId", backups.at(0).at("id")}});
    EXPECT_NE(restored.status, 0) << restored.out;
    EXPECT_EQ(pair_text(), before);
    EXPECT_EQ(invoke("list_backups", Json::object()).size(), 1u) << "a refused change takes no backup";

    Tui& second = open_tui();
    ASSERT_TRUE(ask(second, "second-marker")) << screen_of(second);
    expect_turn_sent("second-marker", kHostA, "sk-ONE");

    // Codex stopped as the page's offer does: the TUIs end, then the daemon with Codex's own command.
    close_tui(first);
    close_tui(second);
    ASSERT_EQ(codex_in_namespace({"app-server", "daemon", "stop"}).status, 0);
    switch_to(provider("beta", kHostB, "sk-TWO"));
    Tui& third = open_tui();
    ASSERT_TRUE(ask(third, "third-marker")) << screen_of(third);
    expect_turn_sent("third-marker", kHostB, "sk-TWO");
    expect_each_host_got_only({{kHostA, "Bearer sk-ONE"}, {kHostB, "Bearer sk-TWO"}});
}

// A change made while a session was open (here a raw save of config.toml, with a thread lock the test
// holds as an open session does) leaves the daemon with the earlier key. Once the lock is let go, the
// next start of the program restarts it: the next session sends the new key to the new host.
TEST_F(CodexCliDaemonTest, TheEditorsSaveWaitsForOpenSessionsAndTheNextSessionSendsTheNewKeyToItsHost) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    ASSERT_TRUE(open_namespace());
    switch_to(provider("alpha", kHostA, "sk-ONE"));
    ASSERT_TRUE(start_daemon_without_session());

    fs::create_directories(codex_home_ / "thread-writer-locks");
    auto session = std::make_optional(platform::open_or_create_read_write(codex_home_ / "thread-writer-locks" / "open.lock"));
    ASSERT_TRUE(platform::try_lock_exclusive(*session));
    const std::string config = "model = \"gpt-test\"\nmodel_provider = \"beta\"\ncheck_for_update_on_startup = false\n\n"
                               "[model_providers.beta]\nname = \"beta\"\nbase_url = \"http://" + kHostB +
                               "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n";
    const Json save = {{"input", {{"configText", config}, {"apiKey", "sk-TWO"}}}};
    // With a session open the daemon would keep sk-ONE and send it to beta's host: the save waits.
    const std::string config_before = read_file(codex_home_ / "config.toml");
    const std::string auth_before = read_file(codex_home_ / "auth.json");
    const InvokeResult refused = try_invoke("save_provider_toml_config", save);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("Codex sessions are open in this Codex home"));
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), config_before);
    EXPECT_EQ(read_file(codex_home_ / "auth.json"), auth_before);
    session.reset();

    const Json saved = invoke("save_provider_toml_config", save);
    EXPECT_EQ(saved.at("codexDaemon").at("action"), "restarted") << saved.dump();
    Tui& tui = open_tui();
    ASSERT_TRUE(ask(tui, "after-save-marker")) << screen_of(tui);
    expect_turn_sent("after-save-marker", kHostB, "sk-TWO");
    expect_each_host_got_only({{kHostA, "Bearer sk-ONE"}, {kHostB, "Bearer sk-TWO"}});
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
