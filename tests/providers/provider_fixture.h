/*
 * Helpers and a fixture for provider tests that open an engine on a fresh temporary home and run
 * operations through the same operation table the dispatcher uses. The fixture creates the home
 * directory before the engine opens. Tests then call operations by name, check the error text of
 * calls that must fail, and read or seed the state file and backups the engine writes.
 */
#pragma once
// An engine on a temporary home (data directory, key file, Codex home) for the provider tests, with
// the operations called through the dispatcher.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "support/error_text.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "util/app_error.h"
#include "util/json.h"
#include "util/json_text.h"
#include "platform/json_files.h"

namespace hl::test {

namespace fs = std::filesystem;

// Creates missing parent directories; binary mode keeps line endings as given.
inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Counts entries holding metadata.json; with the error_code overload a missing directory counts 0
// instead of throwing.
inline std::size_t count_backups(const fs::path& backups_dir) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(backups_dir, error))
        if (fs::exists(entry.path() / "metadata.json")) ++count;
    return count;
}

// The runtime settings of one Codex home, written into state.json as the settings view would.
inline void write_runtime_settings(const fs::path& state_path, const fs::path& codex_home, const Json& entry) {
    // Replaces the whole state file with a single runtime entry keyed by the home's path.
    Json state = {{"runtimeSettings", {{codex_home.string(), entry}}}};
    write_json_atomic(state_path, state);
}

class ProviderFixture : public ::testing::Test {
protected:
    ProviderFixture() {
        fs::create_directories(temp_.codex_home());
        // canonical requires the path to exist, hence the directory is created first.
        codex_home_ = fs::canonical(temp_.codex_home());
        engine_ = open_test_engine(temp_);
    }

    Engine& engine() { return *engine_; }
    const fs::path& home() const { return codex_home_; }
    fs::path config_path() const { return codex_home_ / "config.toml"; }
    fs::path auth_path() const { return codex_home_ / "auth.json"; }

    Json call(std::string_view operation, const Json& arguments = Json::object()) {
        return run_operation(*engine_, operation, arguments);
    }

    // The error text of an operation that must fail.
    std::string failure(std::string_view operation, const Json& arguments) {
        // error_text yields "no error" when the call returns normally, and that is recorded as a
        // failure.
        std::string text = error_text([&] { run_operation(*engine_, operation, arguments); });
        if (text == "no error") ADD_FAILURE() << operation << " succeeded";
        return text;
    }

    // Keyed by the canonical home, the same path the engine's operations are given.
    void set_runtime(const Json& entry) { write_runtime_settings(engine_->paths.state_path, codex_home_, entry); }
    std::size_t backup_count() const { return count_backups(engine_->paths.backups_dir); }

    TempHome temp_;
    fs::path codex_home_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace hl::test
