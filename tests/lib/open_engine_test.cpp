/*
 * Checks what opening the engine does to the providers rows it finds. Before each test the fixture
 * creates the schema in a temporary home. Rows are inserted straight through SQL, and stored_key
 * reads a key back. One test shows that a ferrylink row with model gpt-5.5 and no key is removed,
 * while another model or a stored key keeps the row. The other shows that clear keys are wrapped
 * under dpapi:v1:, an older dpapi: value is rewrapped, and unreadable, empty and NULL keys stay as
 * they were.
 */
#include <gtest/gtest.h>

#include "lib/startup.h"
#include "storage/app_db.h"
#include "storage/key_protection.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "util/base64.h"

namespace hl {
namespace {

class EngineOpenTest : public ::testing::Test {
protected:
    void SetUp() override { ensure_app_schema(paths); }
    void insert(const std::string& id, const std::string& model, std::optional<std::string> key) {
        auto db = open_app_db(paths);
        SQLite::Statement insert(db,
                                 "INSERT INTO providers (id, provider_name, base_url, model, api_key, created_at, updated_at)"
                                 " VALUES (?1, ?2, 'https://api.ferrylink.dev/v1', ?3, ?4, 't', 't')");
        insert.bind(1, id);
        insert.bind(2, id == "ferrylink" ? "FerryLink" : id);
        insert.bind(3, model);
        // When there is no key, ?4 is left unbound and SQLite stores NULL, which is what the
        // "null" row relies on.
        if (key) insert.bind(4, *key);
        insert.exec();
    }
    std::optional<std::string> stored_key(const std::string& id) {
        auto db = open_app_db(paths);
        SQLite::Statement query(db, "SELECT api_key FROM providers WHERE id = ?1");
        query.bind(1, id);
        // A missing row reads as "<no row>", so a test can tell a removed row from one whose key
        // is NULL, which comes back as nullopt.
        if (!query.executeStep()) return "<no row>";
        return column_text_or_null(query, 0);
    }
    test::TempHome home;
    AppPaths paths = AppPaths::create(home.data_dir(), home.codex_home());
};

TEST_F(EngineOpenTest, RemovesSeededProviderOnlyWhileUntouched) {
    insert("ferrylink", "gpt-5.5", std::nullopt);
    open_engine(paths);
    EXPECT_EQ(stored_key("ferrylink"), "<no row>");

    insert("ferrylink", "gpt-4", std::nullopt);  // another model: the user's own row
    open_engine(paths);
    EXPECT_NE(stored_key("ferrylink"), "<no row>");
}

TEST_F(EngineOpenTest, SeededProviderWithAKeyStays) {
    insert("ferrylink", "gpt-5.5", "sk-user");
    open_engine(paths);
    EXPECT_NE(stored_key("ferrylink"), "<no row>");
}

TEST_F(EngineOpenTest, ProtectsClearAndOlderKeysOnceAndLeavesTheRest) {
    const std::string current = protect_provider_key("sk-current");
    // Drops the nine-character "dpapi:v1:" prefix and puts back "dpapi:", so "dpapi:v1:XYZ"
    // becomes "dpapi:XYZ": the same blob in the older form.
    const std::string older = "dpapi:" + current.substr(9);
    const std::string unreadable_older = "dpapi:" + base64_encode("not a protected blob");
    insert("clear", "m", "sk-clear");
    insert("current", "m", current);
    insert("older", "m", older);
    insert("unreadable", "m", unreadable_older);
    insert("empty", "m", "");
    insert("null", "m", std::nullopt);

    open_engine(paths);
    const auto clear = stored_key("clear");
    ASSERT_TRUE(clear && clear->rfind("dpapi:v1:", 0) == 0);
    EXPECT_EQ(unprotect_provider_key(*clear), "sk-clear");
    // A key already in the current form is left byte for byte.
    EXPECT_EQ(stored_key("current"), current);
    const auto migrated = stored_key("older");
    ASSERT_TRUE(migrated && migrated->rfind("dpapi:v1:", 0) == 0);
    EXPECT_EQ(unprotect_provider_key(*migrated), "sk-current");
    // Wrapping it whole would lose the real key for good.
    EXPECT_EQ(stored_key("unreadable"), unreadable_older);
    EXPECT_EQ(stored_key("empty"), "");
    EXPECT_EQ(stored_key("null"), std::nullopt);

    open_engine(paths);  // a second start changes nothing
    EXPECT_EQ(stored_key("clear"), clear);
    EXPECT_EQ(stored_key("older"), migrated);
}

}  // namespace
}  // namespace hl
