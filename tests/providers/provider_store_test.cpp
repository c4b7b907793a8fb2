/*
 * Exercises validation of provider input and the provider table. Input JSON is first deserialized
 * into a ProviderInput and then validated into a ProviderRecord. Type errors come from the first
 * step and field rules from the second, and both surface as AppError with the exact message
 * checked. The store tests write through upsert_provider_row, then read back raw columns with SQL
 * or records through load_saved_providers and load_saved_provider_key, including rows inserted
 * directly with clear or undecodable keys.
 */
#include "providers/provider_store.h"
#include "providers/provider_wire.h"

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "storage/key_protection.h"
#include "support/app_error_assertions.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

ProviderRecord validated(const Json& input) { return validate_provider_input(deserialize_provider_input(input)); }

TEST(ValidateProviderInputTest, NormalisesInOrder) {
    // With no id, the id is derived from the name, so "My Provider" becomes "my-provider". The
    // trailing slash is dropped from the URL, and the unset fields take their defaults.
    ProviderRecord saved = validated(Json{{"providerName", "My Provider"}, {"baseUrl", "https://x.test/v1/"}});
    EXPECT_EQ(saved.id, "my-provider");
    EXPECT_EQ(saved.provider_name, "My Provider");
    EXPECT_EQ(saved.base_url, "https://x.test/v1");
    EXPECT_EQ(saved.model, "gpt-5.5");
    EXPECT_EQ(saved.wire_api, WireApi::Responses);
    EXPECT_EQ(saved.reasoning_effort, "high");
    EXPECT_TRUE(saved.requires_openai_auth);

    // Id, model and reasoning effort are trimmed, and the effort is lowered, so " XHIGH " becomes
    // "xhigh"; the display name keeps its spaces.
    ProviderRecord trimmed = validated(
        Json{{"id", "  work  "}, {"providerName", " Work "}, {"baseUrl", "http://h"}, {"reasoningEffort", " XHIGH "},
             {"model", " m1 "}});
    EXPECT_EQ(trimmed.id, "work");
    EXPECT_EQ(trimmed.provider_name, " Work ");
    EXPECT_EQ(trimmed.model, "m1");
    EXPECT_EQ(trimmed.reasoning_effort, "xhigh");

    // Without a name or an id, both fall back to "provider".
    ProviderRecord nameless = validated(Json{{"baseUrl", "http://h"}});
    EXPECT_EQ(nameless.id, "provider");
    EXPECT_EQ(nameless.provider_name, "provider");
}

TEST(ValidateProviderInputTest, RefusesEachBadField) {
    // Each case overwrites one key of this valid input, so only that key can be the cause.
    const Json base = {{"id", "p"}, {"baseUrl", "https://h.test"}};
    struct Case {
        const char* key;
        Json value;
        std::string text;
    };
    // Credentials, query and fragment share one message, and an empty URL is reported like a
    // relative one. A 129-character model fails with the same message as bad characters. Effort
    // and wire API are matched exactly, with no trimming or case folding, and wrong JSON types
    // fail during deserialization.
    const Case cases[] = {
        {"baseUrl", "https://u:p@h.test", "Provider Base URL cannot contain credentials, query, or fragment"},
        {"baseUrl", "https://h.test/?a=1", "Provider Base URL cannot contain credentials, query, or fragment"},
        {"baseUrl", "https://h.test/#f", "Provider Base URL cannot contain credentials, query, or fragment"},
        {"baseUrl", "ftp://h.test", "Provider Base URL must be an absolute HTTP(S) URL"},
        {"baseUrl", "h.test/v1", "invalid Provider Base URL: relative URL without a base"},
        {"baseUrl", "", "invalid Provider Base URL: relative URL without a base"},
        {"model", "bad model", "model contains unsupported characters"},
        {"model", std::string(129, 'a'), "model contains unsupported characters"},
        {"reasoningEffort", "minimal", "reasoning effort must be low, medium, high, or xhigh"},
        {"wireApi", "Responses", "wire API must be responses or chat"},
        {"wireApi", " chat", "wire API must be responses or chat"},
        {"requiresOpenaiAuth", "yes", "invalid type: string \"yes\", expected a boolean"},
        {"model", 5, "invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        Json input = base;
        input[c.key] = c.value;
        SCOPED_TRACE(input.dump());
        EXPECT_APP_ERROR(validated(input), c.text);
    }
    EXPECT_APP_ERROR(validated(Json("p")), "invalid type: string \"p\", expected struct ProviderInput");
}

class ProviderStoreTest : public CodexHomeTest {
protected:
    void upsert(const Json& input) {
        const ProviderInput form = deserialize_provider_input(input);
        SQLite::Database db = open_app_db(engine().paths);
        // The key change is taken from the same form; the test below uses it to replace, keep and
        // clear the stored key.
        upsert_provider_row(db, validate_provider_input(form), saved_key_change(form));
    }
    std::string column(const std::string& id, const char* name) {
        SQLite::Database db = open_app_db(engine().paths);
        // COALESCE shows NULL as "<null>" so it can be told apart from an empty string, and a
        // missing row gives "<no row>". The column name is pasted into the SQL, so only literal
        // names are passed.
        SQLite::Statement query(db, std::string("SELECT COALESCE(") + name + ",'<null>') FROM providers WHERE id=?1");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : "<no row>";
    }
    void execute(const std::string& statement) { open_app_db(engine().paths).exec(statement); }
};

TEST_F(ProviderStoreTest, KeysAreProtectedKeptAndCleared) {
    upsert({{"id", "p"}, {"baseUrl", "https://h.test"}, {"apiKey", "sk-one"}});
    std::string stored = column("p", "api_key");
    // The column holds a prefixed protected form rather than the clear key, yet
    // load_saved_provider_key returns the original.
    EXPECT_TRUE(stored.starts_with("dpapi:v1:")) << stored;
    EXPECT_EQ(load_saved_provider_key(engine().paths, "p"), "sk-one");
    std::string created = column("p", "created_at");

    // A form without apiKey keeps the saved key while other fields change, and created_at stays as
    // first written.
    upsert({{"id", "p"}, {"baseUrl", "https://h.test"}, {"model", "m2"}});
    EXPECT_EQ(load_saved_provider_key(engine().paths, "p"), "sk-one");
    EXPECT_EQ(column("p", "model"), "m2");
    EXPECT_EQ(column("p", "created_at"), created);

    // clearApiKey wins over a key sent in the same form. The column becomes empty rather than
    // NULL, and has_api_key turns false.
    upsert({{"id", "p"}, {"baseUrl", "https://h.test"}, {"apiKey", "sk-ignored"}, {"clearApiKey", true}});
    EXPECT_EQ(column("p", "api_key"), "");
    EXPECT_EQ(load_saved_providers(engine().paths, false).at(0).has_api_key, false);

    EXPECT_EQ(load_saved_provider_key(engine().paths, "none"), "");
    EXPECT_EQ(load_saved_provider_key(engine().paths, std::nullopt), "");
}

TEST_F(ProviderStoreTest, ListsNewestFirstWithRowsOfOtherTools) {
    // These rows are written directly, as another tool would write them: one with a NULL key and
    // one with a key stored in clear text without the prefix.
    execute("INSERT INTO providers (id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,created_at,"
            "updated_at,reasoning_effort) VALUES "
            "('old','Old','https://o','m',NULL,'chat',0,'2020-01-01T00:00:00.000000Z','2020-01-01T00:00:00.000000Z','low'),"
            "('clear','Clear','https://c','m','sk-plain','responses',1,'2021-01-01T00:00:00.000000Z','2021-01-01T00:00:00.000000Z','high')");
    upsert({{"id", "new"}, {"baseUrl", "https://n"}});

    // The list is newest first, so the row just upserted leads. With false, keys are withheld as
    // "" while hasApiKey still tells whether one is stored.
    Json withheld = providers_json(load_saved_providers(engine().paths, false));
    ASSERT_EQ(withheld.size(), 3u);
    EXPECT_EQ(withheld[0]["id"], "new");
    EXPECT_EQ(withheld[1]["id"], "clear");
    EXPECT_EQ(withheld[1]["apiKey"], "");
    EXPECT_EQ(withheld[1]["hasApiKey"], true);
    EXPECT_EQ(withheld[2], (Json{{"apiKey", ""}, {"baseUrl", "https://o"}, {"hasApiKey", false}, {"id", "old"},
                                 {"model", "m"}, {"providerName", "Old"}, {"reasoningEffort", "low"},
                                 {"requiresOpenaiAuth", false}, {"wireApi", "chat"}}));
    // A key stored without the prefix is returned as it stands.
    EXPECT_EQ(load_saved_providers(engine().paths, true)[1].api_key, "sk-plain");

    // A name stored as a blob makes the whole load fail.
    execute("UPDATE providers SET provider_name=X'00' WHERE id='old'");
    EXPECT_THROW(load_saved_providers(engine().paths, false), AppError);
}

TEST_F(ProviderStoreTest, AKeyThatCannotBeUnprotectedFailsOnlyItsReaders) {
    upsert({{"id", "good"}, {"baseUrl", "https://g"}, {"apiKey", "sk-good"}});
    // This key has the protection prefix, but its body cannot be decoded.
    execute("INSERT INTO providers (id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,created_at,"
            "updated_at,reasoning_effort) VALUES ('bad','Bad','https://b','m','dpapi:v1:not base64!','responses',1,"
            "'2020','2020','high')");

    // Without keys both rows load, but asking for every key fails as a whole.
    EXPECT_EQ(load_saved_providers(engine().paths, false).size(), 2u);
    EXPECT_APP_ERROR(load_saved_providers(engine().paths, true), "saved Provider API Key cannot be decrypted");
    // WhereReadable returns each readable key and withholds the unreadable one, while still
    // flagging that it exists.
    Json readable = providers_json(load_saved_providers(engine().paths, SavedKeys::WhereReadable));
    EXPECT_EQ(readable[0]["apiKey"], "sk-good");
    EXPECT_EQ(readable[1]["apiKey"], "");
    EXPECT_EQ(readable[1]["hasApiKey"], true);
    EXPECT_APP_ERROR(load_saved_provider_key(engine().paths, "bad"), "saved Provider API Key cannot be decrypted");
    // Saving without a new key keeps the stored one as it stands: the key itself isn't needed.
    upsert({{"id", "bad"}, {"baseUrl", "https://b/v2"}});
    // The base URL changes while the undecodable key is kept byte for byte.
    EXPECT_EQ(column("bad", "base_url"), "https://b/v2");
    EXPECT_EQ(column("bad", "api_key"), "dpapi:v1:not base64!");
}

}  // namespace
}  // namespace hl::test
