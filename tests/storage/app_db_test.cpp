/*
 * Tests the program database: ensure_app_schema creates the schema and upgrades files from older
 * versions, and open_app_db opens a file whose schema is already in place. Most tests call
 * ensure_app_schema before open_app_db and then check tables, column defaults, indexes, the busy
 * timeout and the typed column readers. One test counts SQLite VM steps to show that the lookup
 * for provider keys still to protect goes through an index. The others check the Sqlite-kind
 * errors for a file that can't be opened and for a damaged one, whose message names the file and a
 * way out.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/provider_table.h"
#include "support/app_error_assertions.h"
#include "support/temp_home.h"
#include "support/test_files.h"

namespace hl {
namespace {

// Lists every user table and index as "type:name" in sorted order. Entries whose names start with
// sqlite_ are left out.
std::vector<std::string> schema_objects(SQLite::Database& db) {
    std::vector<std::string> names;
    SQLite::Statement query(db, "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1");
    while (query.executeStep()) names.push_back(query.getColumn(0).getString());
    return names;
}

// Each test gets a fresh temporary home, with paths built from its data directory and Codex home.
class AppDbTest : public ::testing::Test {
protected:
    test::TempHome home;
    AppPaths paths = AppPaths::create(home.data_dir(), home.codex_home());
};

TEST_F(AppDbTest, SchemaIsCreatedOnceAndRepeatable) {
    ensure_app_schema(paths);
    // The second call must succeed and leave the same objects, so running it at every start is
    // allowed.
    ensure_app_schema(paths);
    auto db = open_app_db(paths);
    EXPECT_EQ(schema_objects(db), (std::vector<std::string>{
                                      "index:idx_prompts_updated_at", "index:idx_providers_endpoint",
                                      "index:idx_providers_key_form", "index:idx_providers_key_to_protect",
                                      "index:idx_providers_updated_at",
                                      "table:builtin_prompt_cache", "table:builtin_prompt_texts", "table:config_change_commits",
                                      "table:managed_mcp_servers", "table:managed_skills", "table:pending_state_markers",
                                      "table:prompts", "table:providers"}));
    // The connection waits up to 10000 ms on a locked file before failing.
    EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 10000);

    // A file of the previous version gains the table added since.
    db.exec("DROP TABLE builtin_prompt_texts; PRAGMA user_version = 6");
    // user_version 6 with the table missing makes ensure_app_schema add only what came later, and
    // the open connection then sees the table.
    ensure_app_schema(paths);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'builtin_prompt_texts'").getInt(), 1);
}

TEST_F(AppDbTest, OldFilesGainTheMissingColumnsWithTheirDefaults) {
    {
        SQLite::Database db(paths.db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Builds the providers and MCP tables in the shape of the older file, without the columns
        // added later.
        db.exec("CREATE TABLE providers (id TEXT PRIMARY KEY, provider_name TEXT NOT NULL, base_url TEXT NOT NULL,"
                " model TEXT NOT NULL, api_key TEXT, wire_api TEXT NOT NULL DEFAULT 'responses',"
                " requires_openai_auth INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
        db.exec("INSERT INTO providers (id, provider_name, base_url, model, created_at, updated_at)"
                " VALUES ('p', 'P', 'https://x', 'm', 't', 't')");
        db.exec("CREATE TABLE managed_mcp_servers (id TEXT PRIMARY KEY, name TEXT NOT NULL,"
                " server_config TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL)");
        db.exec("INSERT INTO managed_mcp_servers VALUES ('s', 'S', '{}', 1, 't')");
        db.exec("PRAGMA user_version = 1");  // as the first release left its files
    }
    ensure_app_schema(paths);
    auto db = open_app_db(paths);
    // The missing columns are added with their defaults: the existing provider row reads "high",
    // and the existing server row reads an empty codex_home.
    EXPECT_EQ(db.execAndGet("SELECT reasoning_effort FROM providers").getString(), "high");
    EXPECT_EQ(db.execAndGet("SELECT codex_home FROM managed_mcp_servers").getString(), "");
    // The three provider indexes are created on the upgraded file as well.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_providers_endpoint',"
                            "'idx_providers_key_form','idx_providers_key_to_protect')").getInt(), 3);
}

// The start asks for the keys still to protect: with every key protected, as after the first start,
// that must not walk the table, or each start grows with the library.
TEST_F(AppDbTest, TheKeysStillToProtectAreFoundWithoutWalkingTheTable) {
    ensure_app_schema(paths);
    auto db = open_app_db(paths);
    // Fills 2000 providers whose keys all have the protected form, so a full scan would cost
    // thousands of steps.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO providers (id, provider_name, base_url, model, api_key, created_at, updated_at) "
            "SELECT 'p' || i, 'P', 'https://x', 'm', 'dpapi:v1:c2VhbGVk', 't', 't' FROM n");
    // Five edge rows. Only the plain key, the older prefix and the upper-case prefix count as
    // still to protect. NULL and empty keys do not.
    db.exec("INSERT INTO providers (id, provider_name, base_url, model, api_key, created_at, updated_at) VALUES "
            "('clear', 'P', 'https://x', 'm', 'sk-clear', 't', 't'), ('older', 'P', 'https://x', 'm', 'dpapi:AAAA', 't', 't'),"
            "('upper', 'P', 'https://x', 'm', 'DPAPI:V1:AAAA', 't', 't'), ('none', 'P', 'https://x', 'm', NULL, 't', 't'),"
            "('empty', 'P', 'https://x', 'm', '', 't', 't')");
    // ANALYZE gives the planner statistics about the table, so the choice between index and scan
    // reflects its real size.
    db.exec("ANALYZE");
    long long steps = -1;
    // When a statement finishes, SQLITE_TRACE_PROFILE calls back with it. The callback stores that
    // statement's VM step count into steps through the context pointer.
    sqlite3_trace_v2(
        db.getHandle(), SQLITE_TRACE_PROFILE,
        [](unsigned, void* context, void* statement, void*) {
            *static_cast<long long*>(context) =
                sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 0);
            return 0;
        },
        &steps);
    std::vector<std::string> ids;
    for (const StoredProviderKey& key : select_provider_keys_to_protect(db)) ids.push_back(key.id);
    // Tracing is switched off before sorting, so only the lookup's statement is measured.
    sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"clear", "older", "upper"}));
    // A walk costs several steps a row; three rows found through the index cost a few dozen.
    EXPECT_GT(steps, 0);
    // 500 steps lies far below what walking more than 2000 rows would take.
    EXPECT_LT(steps, 500);
}

TEST_F(AppDbTest, StrictReadersRefuseTheWrongType) {
    ensure_app_schema(paths);
    auto db = open_app_db(paths);
    SQLite::Statement query(db, "SELECT NULL AS api_key, 'x', 3");
    ASSERT_TRUE(query.executeStep());
    // The nullable reader turns NULL into nullopt. The strict readers then take text and integer
    // as given.
    EXPECT_EQ(column_text_or_null(query, 0), std::nullopt);
    EXPECT_EQ(column_text(query, 1), "x");
    EXPECT_TRUE(column_bool(query, 2));
    // Reading NULL as required text fails as a Sqlite-kind error that names the column index and
    // alias.
    EXPECT_APP_ERROR_KIND(column_text(query, 0), ErrorKind::Sqlite, "Invalid column type Null at index: 0, name: api_key");
    // Text read as a bool is refused rather than converted.
    EXPECT_THROW(column_bool(query, 1), AppError);
}

TEST_F(AppDbTest, UnopenableDatabaseIsASqliteError) {
    AppPaths broken = paths;
    // The parent folder does not exist, so opening the file fails and is reported as a Sqlite-kind
    // error.
    broken.db_path = paths.data_dir / "missing-dir" / "zereze.db";
    EXPECT_APP_ERROR_KIND(open_app_db(broken), ErrorKind::Sqlite, ::testing::_);
}

// The start's failure on a damaged program database names the file and what to do; SQLite's own words
// name none.
TEST_F(AppDbTest, ADamagedDatabaseIsNamedWithWhatToDo) {
    // 4096 bytes of 'x' are not a SQLite file, so the open fails with "file is not a database".
    // The error adds the file's path and the backups folder to that text.
    test::write_file(paths.db_path, std::string(4096, 'x'));
    EXPECT_APP_ERROR_KIND(ensure_app_schema(paths), ErrorKind::Sqlite,
                          "the program database " + paths.db_path.string() +
                              " can't be opened: file is not a database. Move that file aside and start Harborlite "
                              "again: it starts with an empty provider library, and the copies it took of the database "
                              "before imports are in " + (paths.backups_dir / "database").string());
}

}  // namespace
}  // namespace hl
