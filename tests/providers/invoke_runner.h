#pragma once
// build/harborlite-invoke on a temporary home, as a user would drive the program.

#include <string>

#include "providers/provider_fixture.h"
#include "support/invoke_tool.h"

namespace hl::test {

class InvokeFixture : public ::testing::Test {
protected:
    InvokeFixture() { fs::create_directories(temp_.codex_home()); }

    fs::path codex_home() const { return fs::canonical(temp_.codex_home()); }
    fs::path config() const { return temp_.codex_home() / "config.toml"; }
    fs::path auth() const { return temp_.codex_home() / "auth.json"; }
    std::size_t backup_count() const { return count_backups(temp_.data_dir() / "backups"); }

    InvokeResult run(const std::string& command, const Json& arguments = Json::object()) {
        return run_invoke_tool(command, arguments.dump());
    }
    // The result of a call that must succeed.
    Json ok(const std::string& command, const Json& arguments = Json::object()) {
        InvokeResult result = run(command, arguments);
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        return result.status == 0 ? parse_json_text(result.out) : Json();
    }

    TempHome temp_;
};

}  // namespace hl::test
