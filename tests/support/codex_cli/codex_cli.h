#pragma once
// The real Codex CLI for tests: installed once into the build directory, and run in a private network
// namespace beside a loopback stand-in of the Responses API, so nothing leaves the machine.
//
//   const CodexCli& cli = codex_cli();          // in SetUpTestSuite, before the environment changes
//   if (!cli.available()) GTEST_SKIP() << cli.why_not;
//   CommandResult r = run_codex_offline(cli, codex_home, work_dir, log, {"exec", "--skip-git-repo-check", "hi"});
//
// The stand-in listens on 127.0.0.1:kCodexStubPort inside the namespace and appends every request body
// as one JSON line to `log`; codex_stub_config() gives a config.toml naming it.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace hl::test {

inline constexpr int kCodexStubPort = 18080;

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

inline std::string codex_cli_support_dir() { return std::string(HARBORLITE_SOURCE_DIR) + "/tests/support/codex_cli"; }

struct CodexCli {
    std::string program;  // empty when unavailable
    std::string why_not;
    bool available() const { return !program.empty(); }
};

// Installs the pinned CLI into the build directory when it is missing (once per process), and checks
// that a private network namespace can be made.
inline const CodexCli& codex_cli() {
    static const CodexCli cli = [] {
        CodexCli found;
        const CommandResult namespaces = run_shell(shell_quote(codex_cli_support_dir() + "/run_offline.sh") + " -- true");
        if (namespaces.status != 0) {
            found.why_not = "cannot make a private network namespace: " + namespaces.output;
            return found;
        }
        const CommandResult install = run_shell(shell_quote(codex_cli_support_dir() + "/install_codex.sh") + " " +
                                                shell_quote(std::string(HARBORLITE_BUILD_DIR) + "/codex-cli"));
        std::string path = install.output.substr(0, install.output.find_last_not_of('\n') + 1);
        path = path.substr(path.find_last_of('\n') + 1);
        if (install.status != 0 || !std::filesystem::exists(path)) {
            found.why_not = "npm could not install the Codex CLI: " + install.output;
            return found;
        }
        found.program = path;
        return found;
    }();
    return cli;
}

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

// `codex ARGS...` in `work_dir` with CODEX_HOME set, inside a private network namespace with the stand-in.
// `hold`, when given, is the stand-in's CODEX_STUB_HOLD: each answer waits until that file exists.
inline CommandResult run_codex_offline(const CodexCli& cli, const std::filesystem::path& codex_home,
                                       const std::filesystem::path& work_dir, const std::filesystem::path& log,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& hold = {}) {
    std::string command = "cd " + shell_quote(work_dir) + " && CODEX_HOME=" + shell_quote(codex_home) +
                          (hold.empty() ? "" : " CODEX_STUB_HOLD=" + shell_quote(hold)) +
                          " CODEX_STUB_KEY=stub timeout 180 " + shell_quote(codex_cli_support_dir() + "/run_offline.sh") +
                          " --responses-stub " + std::to_string(kCodexStubPort) + " " + shell_quote(log) + " -- " +
                          shell_quote(cli.program);
    for (const std::string& argument : arguments) command += " " + shell_quote(argument);
    return run_shell(command + " </dev/null");
}

}  // namespace hl::test
