// The sync on the files the real Codex CLI writes: after a provider switch and a sync, Codex resumes the
// earlier session instead of starting a new one.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "sessions/session_home_fixture.h"
#include "support/codex_cli/codex_cli.h"
#include "support/patience.h"

namespace hl::test {
namespace {

// Runs the real Codex CLI offline against the stub and logs each request to log_, with the
// program's session sync run between those runs.
class CodexCliSyncTest : public SessionHomeTest {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }  // before the fixture points HOME elsewhere

    // Every run shares codex_home_, work_ and log_, so later runs see the sessions and requests of
    // earlier ones.
    CommandResult codex(const std::vector<std::string>& arguments) {
        return run_codex_offline(codex_cli(), codex_home_, work_, log_, arguments);
    }
    // Keeps only each logged request's body, in log order, so back() is the last one logged.
    std::vector<Json> requests() const {
        std::vector<Json> bodies;
        for (const Json& request : stub_requests(log_)) bodies.push_back(request.at("body"));
        return bodies;
    }

    fs::path work_ = root_ / "work";
    fs::path log_ = root_ / "requests.jsonl";
};

TEST_F(CodexCliSyncTest, ResumeFindsTheSessionAfterSwitchAndSync) {
    HL_REQUIRE_CODEX_CLI();
    fs::create_directories(work_);
    write_file(codex_home_ / "config.toml", codex_stub_config("alpha"));

    const CommandResult first = codex({"exec", "--skip-git-repo-check", "first turn marker"});
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path database = codex_home_ / "state_5.sqlite";
    ASSERT_TRUE(fs::exists(database));
    // Exactly one thread exists and it is on alpha, because the whole text after the first '='
    // must be "alpha".
    ASSERT_EQ(thread_providers(database).substr(thread_providers(database).find('=')), "=alpha");

    write_file(codex_home_ / "config.toml", codex_stub_config("beta"));
    const Json status = invoke_ok("get_session_sync_status", {{"targetProvider", "beta"}});
    ASSERT_EQ(status.at("total"), 1) << status.dump();
    EXPECT_EQ(status.at("mismatch"), 1);
    EXPECT_EQ(status.at("sessions")[0].at("projectPath"), work_.string());

    // No target is given here, yet the status checked just after shows no session left off beta.
    const Json result = invoke_ok("sync_sessions_provider", Json::object());
    EXPECT_EQ(result.at("changedDatabaseRows"), 1);
    ASSERT_EQ(result.at("changedRolloutFiles").size(), 1u);
    EXPECT_EQ(invoke_ok("get_session_sync_status", {{"targetProvider", "beta"}}).at("mismatch"), 0);

    const CommandResult resumed = codex({"exec", "--skip-git-repo-check", "resume", "--last", "second turn marker"});
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    // A resume that did not find the synced thread would have added a second row.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM threads").getInt(), 1) << "resume started a new session";
    const std::vector<Json> bodies = requests();
    ASSERT_GE(bodies.size(), 2u);
    const std::string last = bodies.back().dump();
    EXPECT_NE(last.find("first turn marker"), std::string::npos) << "the resumed request lacks the earlier turn";
    EXPECT_NE(last.find("second turn marker"), std::string::npos);
}

// A sync while a turn is running leaves that session to Codex; once the turn is over, the next sync
// moves it, and a resume carries both earlier answers.
TEST_F(CodexCliSyncTest, ASyncDuringATurnLeavesThatSessionWhole) {
    HL_REQUIRE_CODEX_CLI();
    fs::create_directories(work_);
    write_file(codex_home_ / "config.toml", codex_stub_config("alpha"));
    ASSERT_EQ(codex({"exec", "--skip-git-repo-check", "first turn marker"}).status, 0);

    // The stub holds the resumed turn's request. Its arrival shows as `hold` with ".waiting"
    // appended, and writing `hold` lets the answer go.
    const fs::path hold = root_ / "answer";
    CommandResult second;
    std::thread turn([&] {
        second = run_codex_offline(codex_cli(), codex_home_, work_, log_,
                                   {"exec", "--skip-git-repo-check", "resume", "--last", "second turn marker"}, hold);
    });
    const testing::AssertionResult turn_running = eventually(
        "the turn's request at the stand-in", std::chrono::seconds(kCodexRunSeconds),
        [&] { return fs::exists(hold.string() + ".waiting"); }, std::chrono::milliseconds(20));
    Json during;
    // The sync runs only while the turn is held. The release and the join come before any
    // assertion, so a failed wait never returns with the thread still running.
    if (turn_running) during = invoke_ok("sync_sessions_provider", {{"targetProvider", "beta"}});
    write_file(hold, "");
    turn.join();
    ASSERT_TRUE(turn_running) << second.output;
    ASSERT_EQ(second.status, 0) << second.output;
    // The running turn keeps its session open, so the sync leaves it untouched and names it in the
    // single error.
    EXPECT_EQ(during.at("changedDatabaseRows"), 0) << during.dump();
    EXPECT_EQ(during.at("changedRolloutFiles"), Json::array());
    EXPECT_THAT(during.at("errors"), testing::ElementsAre(testing::HasSubstr("is open in Codex and was left as it was; try again once it is closed")));

    const Json after = invoke_ok("sync_sessions_provider", {{"targetProvider", "beta"}});
    EXPECT_EQ(after.at("changedDatabaseRows"), 1);
    // Codex now runs with beta, the provider the session was just moved to.
    write_file(codex_home_ / "config.toml", codex_stub_config("beta"));
    const CommandResult third = codex({"exec", "--skip-git-repo-check", "resume", "--last", "third turn marker"});
    ASSERT_EQ(third.status, 0) << third.output;
    const std::string last = requests().back().dump();
    EXPECT_NE(last.find("second turn marker"), std::string::npos);
    std::size_t replies = 0;
    // Each of the two earlier turns got one "stub reply", and the search restarts one past each
    // match. So both answers must be in the resumed request, including the one written while the
    // first sync was refused.
    for (std::size_t at = last.find("stub reply"); at != std::string::npos; at = last.find("stub reply", at + 1)) ++replies;
    EXPECT_EQ(replies, 2u) << "an answer written during the sync is missing from the session";
}

}  // namespace
}  // namespace hl::test
