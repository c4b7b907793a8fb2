// The sync on the files the real Codex CLI writes: after a provider switch and a sync, Codex resumes the
// earlier session instead of starting a new one.
#include <gmock/gmock.h>

#include "sessions/session_home_fixture.h"
#include "support/codex_cli/codex_cli.h"

namespace hl::test {
namespace {

class CodexCliSyncTest : public SessionHomeTest {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }  // before the fixture points HOME elsewhere

    CommandResult codex(const std::vector<std::string>& arguments) {
        return run_codex_offline(codex_cli(), home_, work_, log_, arguments);
    }
    std::vector<Json> requests() const {
        std::vector<Json> bodies;
        std::istringstream lines(read_file(log_));
        for (std::string line; std::getline(lines, line);) bodies.push_back(parse_json_text(line).at("body"));
        return bodies;
    }

    fs::path work_ = root_ / "work";
    fs::path log_ = root_ / "requests.jsonl";
};

TEST_F(CodexCliSyncTest, ResumeFindsTheSessionAfterSwitchAndSync) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    fs::create_directories(work_);
    write_file(home_ / "config.toml", codex_stub_config("alpha"));

    const CommandResult first = codex({"exec", "--skip-git-repo-check", "first turn marker"});
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path database = home_ / "state_5.sqlite";
    ASSERT_TRUE(fs::exists(database));
    ASSERT_EQ(thread_providers(database).substr(thread_providers(database).find('=')), "=alpha");

    write_file(home_ / "config.toml", codex_stub_config("beta"));
    const Json status = invoke_ok("get_session_sync_status", {{"targetProvider", "beta"}});
    ASSERT_EQ(status.at("total"), 1) << status.dump();
    EXPECT_EQ(status.at("mismatch"), 1);
    EXPECT_EQ(status.at("sessions")[0].at("projectPath"), work_.string());

    const Json result = invoke_ok("sync_sessions_provider", Json::object());
    EXPECT_EQ(result.at("changedDatabaseRows"), 1);
    ASSERT_EQ(result.at("changedRolloutFiles").size(), 1u);
    EXPECT_EQ(invoke_ok("get_session_sync_status", {{"targetProvider", "beta"}}).at("mismatch"), 0);

    const CommandResult resumed = codex({"exec", "--skip-git-repo-check", "resume", "--last", "second turn marker"});
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM threads").getInt(), 1) << "resume started a new session";
    const std::vector<Json> bodies = requests();
    ASSERT_GE(bodies.size(), 2u);
    const std::string last = bodies.back().dump();
    EXPECT_NE(last.find("first turn marker"), std::string::npos) << "the resumed request lacks the earlier turn";
    EXPECT_NE(last.find("second turn marker"), std::string::npos);
}

}  // namespace
}  // namespace hl::test
