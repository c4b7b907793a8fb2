#pragma once
// The Codex-home fixture with the runtime's view of the system replaced: a fixed environment whose PATH
// is a temporary bin directory, and a process inspector that sees only this test's processes.

#include <sys/stat.h>

#include <chrono>

#include "platform/child_process.h"
#include "support/codex_home_fixture.h"
#include "runtime/codex_processes.h"
#include "support/fixed_environment.h"
#include "support/patience.h"
#include "support/scoped_processes.h"
#include "platform/uuid.h"

namespace hl::test {

// A Codex configuration that passes the launch's checks.
inline constexpr const char* kLaunchableConfig =
    "model = \"gpt-5.5\"\nmodel_provider = \"acme\"\n\n[model_providers.acme]\nname = \"acme\"\n"
    "base_url = \"https://api.acme.test/v1\"\nwire_api = \"responses\"\n";

class RuntimeFixture : public CodexHomeTest {
protected:
    RuntimeFixture() : scope_(random_uuid_v4()), inspector_(std::make_shared<ScopedProcessInspector>(scope_)) {
        fs::create_directories(bin());
        env_->set("PATH", bin().string() + ":relative-dir");
        env_->set("HOME", (home_.root() / "home").string());
        env_->set(kTestScopeVariable, scope_);
        env_->cwd_ = home_.root() / "cwd";
        env_->root_ = home_.root() / "system";
        fs::create_directories(*env_->cwd_);
        engine().environment = env_;
        engine().process_inspector = inspector_;
        engine().launch_watch = std::chrono::milliseconds(100);
    }
    ~RuntimeFixture() override {
        // A launched terminal leads its own process group: that ends its whole tree at once, whatever
        // any of it is doing just then.
        for (auto& child : engine().processes) child->process->kill_group();
        end_scoped_processes(*inspector_);
        for (auto& child : engine().processes) {
            (void)child->process->kill();
            (void)child->process->wait_for(patient(std::chrono::seconds(5)));
        }
    }

    fs::path bin() const { return home_.root() / "bin"; }

    // An executable file; `body` follows the "#!/bin/sh" line unless it starts with its own "#!".
    fs::path script(const fs::path& path, const std::string& body) {
        write_file(path, body.rfind("#!", 0) == 0 ? body : "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        return path;
    }

    // A program whose process is named "codex": a link to sleep, run with the seconds to sleep. (PATH
    // holds only the test's bin directory, so scripts name system programs by their full paths.)
    fs::path sleeping_codex(const fs::path& dir) {
        fs::create_directories(dir);
        fs::create_symlink("/bin/sleep", dir / "codex");
        return dir / "codex";
    }

    // A Codex launcher like npm's: a script named codex that answers --version and otherwise records
    // what it was given, then runs a native child named codex and waits for it.
    fs::path codex_launcher(const fs::path& dir) {
        fs::path native = sleeping_codex(dir / "native");
        return script(dir / "codex",
                      "[ \"$1\" = --version ] && { echo 'codex-cli 0.46.0'; exit 0; }\n"
                      "{ echo \"$CODEX_HOME\"; pwd; printf '%s\\n' \"$@\"; } > \"$HOME/codex-record.tmp\"\n"
                      "/bin/mv \"$HOME/codex-record.tmp\" \"$HOME/codex-record\"\n" +
                          native.string() + " 300 & wait\n");
    }

    // x-terminal-emulator that records its arguments and runs the command after "-e" in the same tree.
    void fake_terminal() {
        script(bin() / "x-terminal-emulator",
               "printf '%s\\n' \"$@\" > \"$HOME/terminal-args\"\nshift\nexec \"$@\"\n");
    }

    // A codex that this test started itself, as if from a terminal of the user's, working in
    // `codex_home` (the test's own by default) through CODEX_HOME; with `home_dir`, through HOME instead.
    std::unique_ptr<platform::SpawnedProcess> start_foreign_codex(std::optional<fs::path> codex_home = std::nullopt,
                                                                  std::optional<fs::path> home_dir = std::nullopt) {
        platform::SpawnRequest request;
        const fs::path dir = home_.root() / "foreign";
        request.program = fs::exists(dir / "codex") ? dir / "codex" : sleeping_codex(dir);
        request.arguments = {"300"};
        request.environment = env_->entries();
        std::erase_if(request.environment, [](const auto& entry) { return entry.first == "CODEX_HOME" || entry.first == "HOME"; });
        if (home_dir) request.environment.emplace_back("HOME", home_dir->string());
        else request.environment.emplace_back("CODEX_HOME", codex_home.value_or(codex_home_).string());
        return platform::spawn_process(request);
    }

    // Waits for a file a child writes; "" and a failure if it never comes.
    std::string wait_for_file(const fs::path& path) {
        const testing::AssertionResult written =
            eventually(path.string() + " to be written", std::chrono::seconds(10), [&] { return fs::exists(path); });
        EXPECT_TRUE(written);
        return written ? read_file(path) : std::string();
    }

    // The scope's live processes named codex.
    std::size_t running_codex_count() const {
        std::size_t count = 0;
        for (const auto& info : inspector_->list())
            if (info.name == "codex") ++count;
        return count;
    }

    std::string scope_;
    std::shared_ptr<FixedEnvironment> env_ = std::make_shared<FixedEnvironment>();
    std::shared_ptr<ScopedProcessInspector> inspector_;
};

}  // namespace hl::test
