// Finding Codex's state databases and reading their threads.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include "sessions/session_home_fixture.h"
#include "sessions/session_project.h"
#include "sessions/session_scan.h"
#include "storage/app_paths.h"
#include "support/scoped_env.h"
#include "util/json_fields.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SessionScanTest : public SessionHomeTest {
protected:
    // Database paths are made relative to the home so the expectations stay short.
    std::vector<std::string> found() {
        std::vector<std::string> names;
        for (const fs::path& path : find_codex_state_databases(engine().paths, codex_home_)) {
            names.push_back(path.lexically_relative(codex_home_).string());
        }
        return names;
    }
    // The scan with its records in the wire form the page receives.
    struct WireScan {
        std::vector<Json> sessions;
        std::vector<std::string> errors;
    };
    // target is the provider each record is compared with. limit switches the per-database cap on
    // or off.
    WireScan scan(std::optional<std::string> target = std::nullopt, bool limit = true) {
        SessionScan found = scan_codex_threads(engine().paths, codex_home_, target, limit);
        WireScan wire{{}, std::move(found.errors)};
        // Each SessionRecord is converted to Json, the form the page receives.
        for (const SessionRecord& record : found.sessions) wire.sessions.push_back(record);
        return wire;
    }
};

TEST_F(SessionScanTest, StateDatabasesAreFoundByNameInBothPlaces) {
    EXPECT_THAT(found(), IsEmpty());
    // Only names shaped like state with a .db or .sqlite extension count, in any case, at the top
    // level or under sqlite/. A directory, a dangling symlink, state.sqlite3, state.db-wal,
    // mystate.db and Stat.db are all skipped, while a symlink to a file is kept. The result is
    // sorted, uppercase first.
    for (const char* name : {"state_5.sqlite", "STATE.DB", "state.sqlite3", "state.db-wal", "mystate.db", "sqlite/state.db",
                             "sqlite/Stat.db"}) {
        write_file(codex_home_ / name, "");
    }
    fs::create_directories(codex_home_ / "state.db");
    fs::create_symlink(codex_home_ / "state_5.sqlite", codex_home_ / "state_link.db");
    fs::create_symlink(codex_home_ / "nowhere", codex_home_ / "state_dangling.db");
    EXPECT_THAT(found(), ElementsAre("STATE.DB", "sqlite/state.db", "state_5.sqlite", "state_link.db"));
}

TEST_F(SessionScanTest, WithoutStateDatabasesEveryDatabaseInTheHomeCounts) {
    // With no state-named database, any top-level .db or .sqlite file counts, in any case.
    // sqlite/history.db and a bare .db name do not.
    for (const char* name : {"notes.SQLITE", "history.db", "sqlite/history.db", "other.txt", ".db"}) write_file(codex_home_ / name, "");
    EXPECT_THAT(found(), ElementsAre("history.db", "notes.SQLITE"));

    // The program's own database is never one of Codex's.
    AppPaths paths = engine().paths;
    // Pointing db_path at history.db removes it from the result.
    paths.db_path = codex_home_ / "history.db";
    EXPECT_THAT(find_codex_state_databases(paths, codex_home_), ElementsAre(codex_home_ / "notes.SQLITE"));
}

TEST_F(SessionScanTest, RecordsCarryTheColumnsTheTableHas) {
    // Records carry only the columns their table has. sqlite/state.db has no cwd or rollout_path,
    // yet its record still gets the 未归类 project.
    make_state_database(codex_home_ / "state.db", {{"a", "openai", "", ""}, {"b", std::nullopt, "", ""}, {"c", "OpenAI", "", ""}},
                        "id TEXT, model_provider TEXT, cwd TEXT, rollout_path TEXT");
    make_state_database(codex_home_ / "sqlite" / "state.db", {}, "id TEXT, model_provider TEXT, cwd TEXT, rollout_path TEXT");
    {
        SQLite::Database db((codex_home_ / "sqlite" / "state.db").string(), SQLite::OPEN_READWRITE);
        db.exec("ALTER TABLE threads DROP COLUMN cwd");
        db.exec("ALTER TABLE threads DROP COLUMN rollout_path");
        db.exec("INSERT INTO threads VALUES ('only', 'openai')");
    }
    const WireScan result = scan(std::string("openai"));
    EXPECT_THAT(result.errors, IsEmpty());
    ASSERT_EQ(result.sessions.size(), 4u);
    EXPECT_EQ(result.sessions[0], (Json{{"id", "only"}, {"model_provider", "openai"}, {"database", (codex_home_ / "sqlite" / "state.db").string()},
                                        {"mismatch", false}, {"projectPath", "未归类"}, {"projectName", "未归类"}}));
    std::vector<std::string> order;
    for (const Json& record : result.sessions) order.push_back(record.at("id").get<std::string>() + (record.at("mismatch") ? "!" : ""));
    // Databases come in sorted path order, and rows come newest first within each. OpenAI and null
    // both differ from openai, because the comparison is exact.
    EXPECT_THAT(order, ElementsAre("only", "c!", "b!", "a"));
    // With no target, no record counts as a mismatch.
    for (const Json& record : scan().sessions) EXPECT_FALSE(record.at("mismatch").get<bool>());
}

TEST_F(SessionScanTest, ValuesAreConvertedLossily) {
    {
        SQLite::Database db((codex_home_ / "state.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE threads (id, preview, has_user_event, updated_at_ms, recency_at_ms)");
        // Loose column types are used: an integer id stays an integer, a blob comes back as base64
        // text, 9e999 becomes infinity and so comes out null, and invalid UTF-8 text gets a
        // replacement character.
        db.exec("INSERT INTO threads VALUES (1, X'00FF', 1.5, 9e999, CAST(X'61FF62' AS TEXT))");
    }
    const WireScan result = scan(std::string("x"));
    ASSERT_EQ(result.sessions.size(), 1u);
    const Json& record = result.sessions[0];
    EXPECT_EQ(record.at("id"), 1);
    EXPECT_EQ(record.at("preview"), "AP8=");
    EXPECT_EQ(record.at("has_user_event"), 1.5);
    EXPECT_TRUE(record.at("updated_at_ms").is_null());
    EXPECT_EQ(record.at("recency_at_ms"), "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(record.at("mismatch").get<bool>()) << "no model_provider column: every record differs";
}

TEST_F(SessionScanTest, TheLimitKeepsTheNewestRowsOfEachDatabase) {
    std::vector<ThreadRow> rows;
    // 600 rows in each of two databases. The limit keeps the 500 newest of each, t599 down to
    // t100, for 1000 records. Without the limit there are 1200.
    for (int i = 0; i < 600; ++i) rows.push_back({"t" + std::to_string(i), "p", "", ""});
    make_state_database(codex_home_ / "state_1.db", rows);
    make_state_database(codex_home_ / "state_2.db", rows);
    const WireScan limited = scan();
    ASSERT_EQ(limited.sessions.size(), 1000u);
    EXPECT_EQ(limited.sessions[0].at("id"), "t599");
    EXPECT_EQ(limited.sessions[499].at("id"), "t100");
    EXPECT_EQ(limited.sessions[500].at("database"), (codex_home_ / "state_2.db").string());
    EXPECT_EQ(scan(std::nullopt, false).sessions.size(), 1200u);
    // The page says the list is cut: the status counts every thread, not only those listed.
    const Json status = invoke_ok("get_session_sync_status", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(status.at("sessions").size(), 1000u);
    EXPECT_EQ(status.at("total"), 1200);
}

TEST_F(SessionScanTest, ADatabaseThatFailsGivesOneErrorAndNoRecords) {
    // Only the file that is not a database yields an error, and only that one. An extra column is
    // fine, and state_3.db and state_4.db yield neither records nor errors.
    write_file(codex_home_ / "state.db", "this is not a database, it only has the right name......................"
                                   "..........................................................................");
    make_state_database(codex_home_ / "state_1.db", {{"kept", "p", "", ""}});
    make_state_database(codex_home_ / "state_2.db", {{"x", "p", "", ""}}, "id TEXT, rollout_path, model_provider, cwd, extra");
    make_state_database(codex_home_ / "state_3.db", {}, "thread_id TEXT, rollout_path, model_provider, cwd");
    SQLite::Database((codex_home_ / "state_4.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE other (id)");
    const WireScan result = scan();
    EXPECT_THAT(result.errors, ElementsAre((codex_home_ / "state.db").string() + ": file is not a database"));
    std::vector<std::string> ids;
    for (const Json& record : result.sessions) ids.push_back(record.at("id").get<std::string>());
    EXPECT_THAT(ids, ElementsAre("kept", "x"));
}

class SessionProjectTest : public SessionHomeTest {
protected:
    SessionProject project(const Json& record) {
        // Each field is passed as a pointer to its string when the record has it, and as null
        // otherwise.
        const Json* cwd = member(record, "cwd");
        const Json* rollout_path = member(record, "rollout_path");
        return resolve_session_project(cwd ? &cwd->get_ref<const std::string&>() : nullptr,
                                       rollout_path ? &rollout_path->get_ref<const std::string&>() : nullptr, codex_home_);
    }
    fs::path rollout(const std::string& text) {
        const fs::path path = codex_home_ / "sessions" / "r.jsonl";
        write_file(path, text);
        return path;
    }
};

TEST_F(SessionProjectTest, WorkingDirectoryComesFromTheRecord) {
    fs::create_directories(root_ / "my project");
    fs::create_symlink(root_ / "my project", root_ / "link");
    // The cwd is trimmed of surrounding whitespace and has the symlink resolved for the path,
    // while the name comes from the link's own last component.
    const SessionProject linked = project({{"cwd", " " + (root_ / "link").string() + "\t"}});
    EXPECT_EQ(linked.path, (root_ / "my project").string());
    EXPECT_EQ(linked.name, "link");

    ScopedEnv variable("HL_PROJECTS", "/gone");
    // %HL_PROJECTS% is expanded from the environment even though /gone does not exist, and the
    // record's cwd wins over the rollout's.
    const SessionProject gone = project({{"cwd", "%HL_PROJECTS%/old"}, {"rollout_path", rollout("{\"cwd\":\"/other\"}\n").string()}});
    EXPECT_EQ(gone.path, "/gone/old");
    EXPECT_EQ(gone.name, "old");

    // A blank cwd and a blank rollout_path give the 未归类 label for both path and name.
    const SessionProject none = project({{"cwd", "  "}, {"rollout_path", " "}});
    EXPECT_EQ(none.path, "未归类");
    EXPECT_EQ(none.name, "未归类");
}

TEST_F(SessionProjectTest, WorkingDirectoryComesFromTheRolloutFile) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Lines that are not JSON, not valid UTF-8, or empty arrays are skipped while the rollout is
    // searched.
    const std::string filler = "not json\n\xFF\n[]\n";
    std::string late;
    for (int i = 0; i < 64; ++i) late += "{}\n";
    // An object's own keys are checked first. A blank cwd is passed over in favour of
    // working_directory, and members are searched in order, so a deeper match under an earlier
    // member beats a later shallower one. Arrays are searched in order, and project_path counts
    // too. The 64 empty objects push the cwd past the lines that are read, so the rollout's folder
    // is used instead.
    const Case cases[] = {
        {"{\"payload\":{\"cwd\":\" /a \"}}\n", "/a"},
        {filler + "{\"payload\":{\"cwd\":\"/b\"}}\r\n", "/b"},
        {"{\"a\":{\"x\":{\"cwd\":\"/nested\"}},\"payload\":{\"cwd\":\"/payload\"}}\n", "/nested"},
        {"{\"cwd\":\" \",\"working_directory\":\"/wd\",\"a\":{\"cwd\":\"/deeper\"}}\n", "/wd"},
        {"[{\"project_path\":\"/first\"},{\"cwd\":\"/second\"}]\n", "/first"},
        {late + "{\"cwd\":\"/too-late\"}\n", (codex_home_ / "sessions").string()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project({{"cwd", ""}, {"rollout_path", rollout(c.text).string()}}).path, c.expected) << c.text.substr(0, 60);
    }
}

TEST_F(SessionProjectTest, WithoutAUsableRolloutFileTheRolloutDirectoryInsideTheHomeCounts) {
    fs::create_directories(codex_home_ / "sessions" / "2026");
    ASSERT_EQ(::mkfifo((codex_home_ / "sessions" / "2026" / "fifo.jsonl").c_str(), 0600), 0);
    // A FIFO or a missing file inside the home falls back to its folder. A path outside the home,
    // or a relative path, gives 未归类.
    const SessionProject fifo = project({{"rollout_path", (codex_home_ / "sessions" / "2026" / "fifo.jsonl").string()}});
    EXPECT_EQ(fifo.path, (codex_home_ / "sessions" / "2026").string());
    EXPECT_EQ(fifo.name, "2026");
    EXPECT_EQ(project({{"rollout_path", (codex_home_ / "gone" / "r.jsonl").string()}}).path, (codex_home_ / "gone").string());
    EXPECT_EQ(project({{"rollout_path", (root_ / "elsewhere" / "r.jsonl").string()}}).path, "未归类");
    EXPECT_EQ(project({{"rollout_path", "sessions/r.jsonl"}}).path, "未归类");
}

TEST_F(SessionScanTest, StatusOperationGroupsAndCounts) {
    // An empty home gives empty lists, zero counts and an empty target.
    EXPECT_EQ(invoke_ok("get_session_sync_status", Json::object()),
              (Json{{"errors", Json::array()}, {"mismatch", 0}, {"sessions", Json::array()}, {"targetProvider", ""}, {"total", 0}}));
    make_state_database(codex_home_ / "state_5.sqlite", {session("a", "old"), session("b", "new")});
    const Json status = invoke_ok("get_session_sync_status", {{"targetProvider", "new"}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(status.at("total"), 2);
    EXPECT_EQ(status.at("mismatch"), 1);
    EXPECT_EQ(status.at("targetProvider"), "new");
    // b is newer, so a is second. Its projectPath of /work comes from the session fixture's cwd.
    EXPECT_EQ(status.at("sessions")[1].at("id"), "a");
    EXPECT_EQ(status.at("sessions")[1].at("projectPath"), "/work");
    // With an empty target, no record counts as a mismatch.
    EXPECT_EQ(invoke_ok("get_session_sync_status", {{"targetProvider", ""}}).at("mismatch"), 0);

    // Without a target the scan compares with what a sync would write: config.toml's model_provider.
    write_file(codex_home_ / "config.toml", "model_provider = \"old\"\n");
    const Json configured = invoke_ok("get_session_sync_status", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(configured.at("targetProvider"), "old");
    EXPECT_EQ(configured.at("mismatch"), 1);
    EXPECT_EQ(configured.at("sessions")[0].at("mismatch"), true) << "b carries \"new\"";
}

}  // namespace
}  // namespace hl::test
