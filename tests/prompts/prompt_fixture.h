#pragma once
// An engine on a temporary home for the instruction tests, with the operations called through the
// dispatcher as the page would call them.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "providers/provider_fixture.h"
#include "support/error_text.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "util/json.h"

namespace hl::test {

class PromptFixture : public ::testing::Test {
protected:
    PromptFixture() {
        fs::create_directories(temp_.codex_home());
        home_ = fs::canonical(temp_.codex_home());
        engine_ = open_test_engine(temp_);
    }

    void reopen(EngineSettings settings) { engine_ = open_test_engine(temp_, std::move(settings)); }

    Engine& engine() { return *engine_; }
    const fs::path& home() const { return home_; }
    fs::path config() const { return home_ / "config.toml"; }
    std::size_t backup_count() const { return count_backups(temp_.data_dir() / "backups"); }

    Json call(std::string_view name, const Json& arguments = Json::object()) {
        return run_operation(*engine_, name, arguments);
    }
    std::string call_error(std::string_view name, const Json& arguments = Json::object()) {
        return error_text([&] { call(name, arguments); });
    }

    TempHome temp_;
    fs::path home_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace hl::test
