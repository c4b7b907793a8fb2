#pragma once
// The real Codex CLI for tests: installed by the build (target codex_cli, into HARBORLITE_CODEX_CLI_CACHE),
// never by a test, and run in a private network namespace beside a loopback stand-in of the Responses
// API, so nothing leaves the machine.
//
//   const CodexCli& cli = codex_cli();          // in SetUpTestSuite, before the environment changes
//   HL_REQUIRE_CODEX_CLI();                      // first in each test: fails if it is not installed
//   CommandResult r = run_codex_offline(cli, codex_home, work_dir, log, {"exec", "--skip-git-repo-check", "hi"});
//   CommandResult skills = codex_skills_list(cli, codex_home, work_dir);  // the app server's skills/list
//
// The stand-in listens on 127.0.0.1:kCodexStubPort inside the namespace and appends every request body
// as one JSON line to `log`; codex_stub_config() gives a config.toml naming it, stub_requests() reads them.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/patience.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "util/json.h"
#include "util/json_text.h"

namespace hl::test {

inline constexpr int kCodexStubPort = 18080;
// One run of the CLI takes a few seconds; the bound leaves room for a machine many times slower, and
// the patience for one slower still.
inline constexpr int kCodexRunSeconds = 120;

// `timeout` before a command line: the run's bound. What a run it ended says.
inline std::string codex_run_timeout() {
    return "timeout " + std::to_string(patient(std::chrono::seconds(kCodexRunSeconds)).count()) + " ";
}
inline std::string codex_run_timed_out() {
    return "\n[" + gave_up_waiting("codex to end", patient(std::chrono::milliseconds(kCodexRunSeconds * 1000))) + "]";
}

// The requests the stand-in has logged: whole lines only, as it may be halfway through the next one
// while a Codex beside the test runs on. The POSTs, or `with_gets` every request.
inline std::vector<Json> stub_requests(const std::filesystem::path& log, bool with_gets = false) {
    std::vector<Json> requests;
    if (!std::filesystem::exists(log)) return requests;
    const std::string text = read_file(log);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        Json request = parse_json_text(std::string_view(text).substr(at, end - at));
        if (with_gets || !request.contains("method")) requests.push_back(std::move(request));
    }
    return requests;
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs a command line through /bin/sh, its output and errors captured together.
inline CommandResult run_shell(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''"; else quoted += c;
    }
    return quoted + "'";
}

inline std::string codex_cli_support_dir() { return (source_dir() / "tests/support/codex_cli").string(); }

struct CodexCli {
    std::string program;  // empty when unavailable
    std::string why_not;
    bool no_namespace = false;  // the machine can't isolate it: the tests are skipped, not failed
    bool available() const { return !program.empty(); }
};

// The CLI the build installed (its path is in the build tree's CMakeCache.txt), once a private network
// namespace proves possible.
inline const CodexCli& codex_cli() {
    static const CodexCli cli = [] {
        CodexCli found;
        const CommandResult namespaces = run_shell("unshare --net --mount -- true");
        if (namespaces.status != 0) {
            found.why_not = "cannot make a private network namespace: " + namespaces.output;
            found.no_namespace = true;
            return found;
        }
        // The machine can isolate it, so a fault of the script itself fails the tests.
        const CommandResult offline = run_shell(shell_quote(codex_cli_support_dir() + "/run_offline.sh") + " -- true");
        if (offline.status != 0) {
            found.why_not = "run_offline.sh failed: " + offline.output;
            return found;
        }
        const std::string program = cmake_cache_value("HARBORLITE_CODEX_CLI");
        if (program.empty() || !std::filesystem::exists(program)) {
            found.why_not = "the Codex CLI is not installed" + (program.empty() ? "" : " at " + program) +
                            ": build the target codex_cli (cmake --build BUILD_DIR --target codex_cli), which runs "
                            "tests/support/codex_cli/install_codex.sh";
            return found;
        }
        found.program = program;
        return found;
    }();
    return cli;
}

// First in a test that runs the real CLI.
#define HL_REQUIRE_CODEX_CLI()                                                  \
    do {                                                                        \
        const ::hl::test::CodexCli& required_cli = ::hl::test::codex_cli();     \
        if (required_cli.no_namespace) GTEST_SKIP() << required_cli.why_not;    \
        if (!required_cli.available()) FAIL() << required_cli.why_not;          \
    } while (false)

// A config.toml for `provider`, with a second provider of the same stand-in ready to switch to.
inline std::string codex_stub_config(const std::string& provider) {
    std::string text = "model = \"gpt-test\"\nmodel_provider = \"" + provider +
                       "\"\ncheck_for_update_on_startup = false\n";
    for (const char* name : {"alpha", "beta"}) {
        text += std::string("\n[model_providers.") + name + "]\nname = \"" + name + "\"\nbase_url = \"http://127.0.0.1:" +
                std::to_string(kCodexStubPort) + "/v1\"\nwire_api = \"responses\"\nenv_key = \"CODEX_STUB_KEY\"\n";
    }
    return text;
}

// Certificates for the https stand-in of OpenAI's hosts in `dir` (openai_certificates.sh); false when
// they could not be made.
inline bool make_openai_certificates(const std::filesystem::path& dir) {
    const CommandResult made =
        run_shell(shell_quote(codex_cli_support_dir() + "/openai_certificates.sh") + " " + shell_quote(dir.string()));
    if (made.status != 0) ADD_FAILURE() << made.output;
    return made.status == 0;
}

// `codex ARGS...` in `work_dir` with CODEX_HOME set, inside a private network namespace with the stand-in;
// without a `log`, no stand-in (a command that asks no model: its start costs more than such a command).
// `hold`, when given, is the stand-in's CODEX_STUB_HOLD: each answer waits until that file exists.
// `openai_tls`, when given, holds make_openai_certificates' files: api.openai.com and chatgpt.com are
// then the stand-in too, over https, and Codex trusts its certificate.
inline CommandResult run_codex_offline(const CodexCli& cli, const std::filesystem::path& codex_home,
                                       const std::filesystem::path& work_dir, const std::filesystem::path& log,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& hold = {},
                                       const std::filesystem::path& openai_tls = {}) {
    std::string command = "cd " + shell_quote(work_dir) + " && CODEX_HOME=" + shell_quote(codex_home) +
                          (hold.empty() ? "" : " CODEX_STUB_HOLD=" + shell_quote(hold)) +
                          (openai_tls.empty() ? ""
                                              : " CODEX_STUB_OPENAI_TLS=" + shell_quote(openai_tls) +
                                                    " CODEX_CA_CERTIFICATE=" + shell_quote(openai_tls / "ca.pem")) +
                          " CODEX_STUB_KEY=stub " + codex_run_timeout() +
                          shell_quote(codex_cli_support_dir() + "/run_offline.sh") +
                          (log.empty() ? std::string()
                                       : " --responses-stub " + std::to_string(kCodexStubPort) + " " + shell_quote(log)) +
                          " -- " + shell_quote(cli.program);
    for (const std::string& argument : arguments) command += " " + shell_quote(argument);
    CommandResult result = run_shell(command + " </dev/null");
    if (result.status == 124) result.output += codex_run_timed_out();
    return result;
}

// Where the first request of one turn (`codex exec ... hello`, with `overrides` before the prompt) went,
// run offline in `work_dir` with the stand-in logging to `log`: "host/path Authorization", "none" for no
// Authorization header. A run that fails or sends nothing fails the test and says so.
inline std::string first_request_of_turn(const CodexCli& cli, const std::filesystem::path& codex_home,
                                         const std::filesystem::path& work_dir, const std::filesystem::path& log,
                                         const std::vector<std::string>& overrides = {}) {
    std::filesystem::create_directories(work_dir);
    std::vector<std::string> arguments{"exec", "--skip-git-repo-check"};
    arguments.insert(arguments.end(), overrides.begin(), overrides.end());
    arguments.push_back("hello");
    const CommandResult run = run_codex_offline(cli, codex_home, work_dir, log, arguments);
    EXPECT_EQ(run.status, 0) << run.output << read_file(codex_home / "config.toml");
    const std::vector<Json> seen = stub_requests(log);
    if (seen.empty()) return "no request: " + run.output;
    const Json& request = seen.front();
    return request["host"].get<std::string>() + request["path"].get<std::string>() + " " +
           (request["authorization"].is_string() ? request["authorization"].get<std::string>() : "none");
}

// What `codex app-server` answers to `skills/list` for `work_dir` (skills_list.py), run offline.
inline CommandResult codex_skills_list(const CodexCli& cli, const std::filesystem::path& codex_home,
                                       const std::filesystem::path& work_dir) {
    CommandResult result = run_shell("cd " + shell_quote(work_dir) + " && CODEX_HOME=" + shell_quote(codex_home) +
                                     " " + codex_run_timeout() +
                                     shell_quote(codex_cli_support_dir() + "/run_offline.sh") + " -- /usr/bin/python3 " +
                                     shell_quote(codex_cli_support_dir() + "/skills_list.py") + " " +
                                     shell_quote(cli.program) + " " + shell_quote(work_dir) + " </dev/null");
    if (result.status == 124) result.output += codex_run_timed_out();
    return result;
}

}  // namespace hl::test
