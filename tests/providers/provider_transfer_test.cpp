// export_providers and import_providers through the dispatcher: the export file's exact form, every
// refusal of an import (and that a refused import stores nothing), and the rules between items.
#include <algorithm>
#include <map>
#include <regex>

#include <SQLiteCpp/Database.h>

#include "support/codex_home_fixture.h"
#include "providers/provider_transfer.h"
#include "storage/app_db.h"
#include "util/base64.h"

namespace hl::test {
namespace {

// Saved with a trailing slash and a key; the stored URL loses the slash.
const Json kAlpha = {{"id", "alpha"}, {"providerName", "Alpha"}, {"baseUrl", "https://a.test/v1/"}, {"apiKey", "sk-a"}};
// Has no key and uses the chat wire API, so its record differs from the defaults.
const Json kBeta = {{"id", "beta"}, {"providerName", "Beta"}, {"baseUrl", "https://b.test"}, {"wireApi", "chat"}};

class ProviderTransferTest : public CodexHomeTest {
protected:
    // The library with clear keys, as the export with secrets shows it.
    Json library() { return parse_json_text(call("export_providers", {{"includeSecrets", true}})["content"].get<std::string>())["providers"]; }

    // Reads the library before and after the call, so a refusal that wrote anything fails even
    // when the message matches.
    void expect_rejected(const Json& arguments, const std::string& message) {
        const Json before = library();
        EXPECT_APP_ERROR(call("import_providers", arguments), message);
        EXPECT_EQ(library(), before) << "a refused import changed the library";
    }
};

TEST_F(ProviderTransferTest, ExportFileForm) {
    // Beta is saved first, so alpha, written later, leads the export.
    call("save_provider", {{"provider", kBeta}});
    call("save_provider", {{"provider", kAlpha}});

    // The file has the same form with and without secrets; only alpha's apiKey differs.
    for (bool secrets : {false, true}) {
        Json exported = call("export_providers", {{"includeSecrets", secrets}});
        EXPECT_EQ(exported["fileName"], "harborlite-providers.json");
        const std::string text = exported["content"].get<std::string>();
        Json file = parse_json_text(text);
        // The timestamp is in UTC with six decimal places of seconds.
        EXPECT_TRUE(std::regex_match(file["exportedAt"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
        // Most recently written first; exactly the eight record keys, hasApiKey gone.
        const Json alpha = {{"apiKey", secrets ? "sk-a" : ""}, {"baseUrl", "https://a.test/v1"}, {"id", "alpha"},
                            {"model", "gpt-5.5"}, {"providerName", "Alpha"}, {"reasoningEffort", "high"},
                            {"requiresOpenaiAuth", true}, {"wireApi", "responses"}};
        // The file has exactly three top-level keys. Beta is taken as exported, and only its place
        // in the list is checked.
        EXPECT_EQ(file, (Json{{"exportedAt", file["exportedAt"]}, {"format", "harborlite-providers-v1"},
                              {"providers", {alpha, file["providers"][1]}}}));
        EXPECT_EQ(file["providers"][1]["id"], "beta");
        // Two-space indentation, keys in byte order, no line feed after the closing brace.
        EXPECT_EQ(text, json_pretty(file));
        EXPECT_TRUE(text.starts_with("{\n  \"exportedAt\": ")) << text;
        // The first item opens on the line after "providers": [ with four spaces, and its first
        // key follows with six. 14 is the length of "providers": [ with its quotes, so the match
        // begins right after the bracket.
        EXPECT_EQ(text.find("\n    {\n      \"apiKey\": "), text.find("\"providers\": [") + 14) << text;
        EXPECT_EQ(text.back(), '}');
    }
    // Only the JSON boolean true asks for secrets; a flag of another type is refused.
    for (const Json& flag : {Json(false), Json()}) {
        Json file = parse_json_text(call("export_providers", {{"includeSecrets", flag}})["content"].get<std::string>());
        EXPECT_EQ(file["providers"][0]["apiKey"], "");
    }
    EXPECT_APP_ERROR(call("export_providers", {{"includeSecrets", "true"}}),
                     "includeSecrets: invalid type: string \"true\", expected a boolean");
    // A null argument object is treated as having no flag.
    EXPECT_EQ(parse_json_text(call("export_providers", Json())["content"].get<std::string>())["providers"][0]["apiKey"], "");
}

TEST_F(ProviderTransferTest, ImportStoresEveryItemAndReturnsTheList) {
    call("save_provider", {{"provider", kAlpha}});
    // A bare array and an object with `providers` both work; other keys of the file and items are ignored.
    const Json file = {{"format", "anything"},
                       {"providers", {kBeta, {{"providerName", "Gamma"}, {"baseUrl", "http://g.test"}, {"hasApiKey", true}}}}};
    // The file's format value and the item's hasApiKey are ignored. The result lists newest first,
    // so the previously saved alpha ends up third.
    Json result = call("import_providers", {{"content", file.dump()}});
    EXPECT_EQ(result["imported"], 2);
    ASSERT_EQ(result["providers"].size(), 3u);
    EXPECT_EQ(result["providers"][2]["id"], "alpha");
    EXPECT_EQ(result["providers"][2]["hasApiKey"], true);
    // The result withholds keys: alpha's key stays stored and shows only through hasApiKey.
    EXPECT_EQ(result["providers"][2]["apiKey"], "");

    // A saved id: the saved provider stays as it is, the item arrives beside it without its key.
    result = call("import_providers", {{"content", Json::array({{{"id", "alpha"}, {"providerName", "A2"}, {"baseUrl", "https://a2.test"}}}).dump()}});
    EXPECT_EQ(result["imported"], 1);
    // The item takes the id alpha-2, and the rename is reported with its display name. It is not
    // counted as already saved because its fields differ.
    EXPECT_EQ(result["renamedProviders"], (Json{{{"from", "alpha"}, {"providerName", "A2"}, {"to", "alpha-2"}}}));
    EXPECT_EQ(result["providersAlreadySaved"], Json::array());
    const Json list = library();
    const auto saved = [&](std::string_view id) {
        return *std::find_if(list.begin(), list.end(), [&](const Json& record) { return record["id"] == id; });
    };
    EXPECT_EQ(saved("alpha")["providerName"], kAlpha["providerName"]);
    EXPECT_EQ(saved("alpha")["apiKey"], "sk-a");
    EXPECT_EQ(saved("alpha-2")["apiKey"], "");

    // An empty import stores nothing and still returns the list: alpha, beta, Gamma's item and
    // alpha-2.
    result = call("import_providers", {{"content", "[]"}});
    EXPECT_EQ(result["imported"], 0);
    EXPECT_EQ(result["providers"].size(), 4u);
}

// Items of one file meet as an import meets the library: a later one of a taken id arrives under an id
// of its own, or finds itself saved already and changes nothing, its key flags included.
TEST_F(ProviderTransferTest, LaterDuplicatesNeverReplaceEarlierOnes) {
    Json items = Json::array({
        {{"id", "dup"}, {"providerName", "First"}, {"baseUrl", "https://1.test"}, {"apiKey", "sk-first"}},
        {{"id", "dup"}, {"providerName", "Second"}, {"baseUrl", "https://2.test"}},
        {{"id", "kept"}, {"providerName", "Kept"}, {"baseUrl", "https://k.test"}, {"apiKey", "sk-k"}},
        {{"id", "kept"}, {"providerName", "Kept"}, {"baseUrl", "https://k.test"}, {"clearApiKey", true}},
        {{"id", "dup"}, {"providerName", "Second"}, {"baseUrl", "https://2.test"}, {"apiKey", "sk-other"}},
    });
    // Item 1 stores dup with its key, and item 2 differs, so it is stored as dup-2. Item 3 stores
    // kept. Item 4 matches kept apart from its key flags, so it counts as already saved and sk-k
    // stays. Item 5 matches dup-2 apart from its key, so it is already saved and dup-2 stays
    // keyless. That makes three imported.
    const Json result = call("import_providers", {{"content", items.dump()}});
    EXPECT_EQ(result["imported"], 3);
    EXPECT_EQ(result["renamedProviders"], (Json{{{"from", "dup"}, {"providerName", "Second"}, {"to", "dup-2"}}}));
    EXPECT_EQ(result["providersAlreadySaved"], Json::array({"kept", "dup-2"}));
    std::map<std::string, Json> by_id;
    for (const Json& record : library()) by_id[record["id"].get<std::string>()] = record;
    ASSERT_EQ(by_id.size(), 3u);
    EXPECT_EQ(by_id["dup"]["providerName"], "First");
    EXPECT_EQ(by_id["dup"]["apiKey"], "sk-first");
    EXPECT_EQ(by_id["dup-2"]["baseUrl"], "https://2.test");
    EXPECT_EQ(by_id["dup-2"]["apiKey"], "");
    EXPECT_EQ(by_id["kept"]["apiKey"], "sk-k");
}

TEST_F(ProviderTransferTest, TextLevelRefusals) {
    call("save_provider", {{"provider", kAlpha}});
    // 200 nested arrays, deeper than the parser allows.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    struct Case {
        Json arguments;
        std::string message;
    };
    // An empty argument object parses as empty text, and a leading byte order mark is not skipped.
    // Nesting is refused at the 129th bracket. A document that is neither an array nor an object
    // with a providers array is refused, and the last three cases fail on encoding or UTF-8 before
    // any JSON is parsed.
    const Case cases[] = {
        {Json::object(), "invalid provider JSON: EOF while parsing a value at line 1 column 0"},
        {{{"content", 5}}, "content: invalid type: integer `5`, expected a string"},
        {{{"bytes", 5}}, "bytes: invalid type: integer `5`, expected a string"},
        {{{"content", "{\"providers\": ["}}, "invalid provider JSON: EOF while parsing a list at line 1 column 15"},
        {{{"content", "\xEF\xBB\xBF[]"}}, "invalid provider JSON: expected value at line 1 column 1"},
        {{{"content", deep}}, "invalid provider JSON: recursion limit exceeded at line 1 column 129"},
        {{{"content", "{\"items\": []}"}}, "provider JSON must contain a providers array"},
        {{{"content", "{\"providers\": {}}"}}, "provider JSON must contain a providers array"},
        {{{"content", "\"text\""}}, "provider JSON must contain a providers array"},
        // A null content falls back to bytes.
        {{{"content", nullptr}, {"bytes", "W10"}}, "invalid provider import encoding"},
        {{{"bytes", "W10=\n"}}, "invalid provider import encoding"},
        {{{"bytes", base64_encode("[\"\xff\"]")}}, "provider import is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump().substr(0, 80));
        expect_rejected(c.arguments, c.message);
    }
    // A null content with valid bytes imports normally.
    EXPECT_EQ(call("import_providers", {{"content", nullptr}, {"bytes", base64_encode("[]")}})["imported"], 0);
}

TEST_F(ProviderTransferTest, TwentyMebibytesPassAndOneByteMoreIsRefused) {
    // One bracket, limit minus two spaces and a closing bracket make exactly kProviderImportLimit
    // bytes, accepted both as text and as base64 bytes. One more space is refused both ways, so
    // the bytes form is measured after decoding.
    std::string exact = "[" + std::string(kProviderImportLimit - 2, ' ') + "]";
    EXPECT_EQ(call("import_providers", {{"bytes", base64_encode(exact)}})["imported"], 0);
    EXPECT_EQ(call("import_providers", {{"content", exact}})["imported"], 0);
    exact.insert(1, " ");
    expect_rejected({{"bytes", base64_encode(exact)}}, "provider import exceeds upload limit");
    expect_rejected({{"content", exact}}, "provider import exceeds upload limit");
}

TEST_F(ProviderTransferTest, EveryBadItemIsNamedAndNothingIsStored) {
    // Item 1 is valid, yet the file is refused. Every bad item from 2 to 7 is named, numbered from
    // 1, and joined with "; " in one message, so checking goes on past the first failure.
    Json items = Json::array({
        {{"id", "fine"}, {"providerName", "Fine"}, {"baseUrl", "https://f.test"}},
        {{"id", "x"}, {"providerName", "  "}, {"baseUrl", "https://x.test"}},
        {{"providerName", "Chat"}, {"baseUrl", "https://c.test"}, {"wireApi", "Chat"}},
        "a string",
        7,
        {{"providerName", "N"}, {"requiresOpenaiAuth", "yes"}},
        {{"providerName", "U"}, {"baseUrl", "ftp://u.test"}},
    });
    const Json file = {{"providers", items}};
    // Item 6 has no baseUrl but is reported only for its type error, since deserialization fails
    // first.
    expect_rejected({{"content", file.dump()}},
                    "provider import rejected: item 2: providerName is required; "
                    "item 3: wire API must be responses or chat; "
                    "item 4: invalid type: string \"a string\", expected struct ProviderInput; "
                    "item 5: invalid type: integer `7`, expected struct ProviderInput; "
                    "item 6: invalid type: string \"yes\", expected a boolean; "
                    "item 7: Provider Base URL must be an absolute HTTP(S) URL");
}

// These items have distinct names and no ids; the test below shows all of them stored.
Json hundred_thousand_items() {
    Json items = Json::array();
    for (int i = 0; i < 100000; ++i) items.push_back(Json{{"providerName", "P" + std::to_string(i)}, {"baseUrl", "https://p.test"}});
    return items;
}

TEST_F(ProviderTransferTest, AHundredThousandItemsAreAllCheckedWithoutHarm) {
    Json items = hundred_thousand_items();
    // Only the item appended last is bad, and the message numbers it 100001, so every earlier item
    // was checked before the refusal.
    items.push_back(nullptr);
    EXPECT_APP_ERROR(call("import_providers", {{"content", items.dump()}}),
                     "provider import rejected: item 100001: invalid type: null, expected struct ProviderInput");
}

TEST_F(ProviderTransferTest, AHundredThousandItemsAreAllImported) {
    EXPECT_EQ(call("import_providers", {{"content", hundred_thousand_items().dump()}})["imported"], 100000);
}

// The trigger fails gamma's insert after beta's, and the assertion shows beta's insert undone
// along with it.
TEST_F(ProviderTransferTest, AFailedWriteRollsBackTheWholeImport) {
    call("save_provider", {{"provider", kAlpha}});
    {
        // The database refuses the second item's row.
        SQLite::Database db = open_app_db(engine().paths);
        db.exec("CREATE TRIGGER refuse_gamma BEFORE INSERT ON providers WHEN NEW.id = 'gamma'"
                " BEGIN SELECT RAISE(ABORT, 'gamma refused'); END");
    }
    Json items = Json::array({kBeta, {{"id", "gamma"}, {"providerName", "Gamma"}, {"baseUrl", "https://g.test"}}});
    // The database's own message comes through in the AppError.
    EXPECT_APP_ERROR(call("import_providers", {{"content", items.dump()}}), testing::HasSubstr("gamma refused"));
    // An empty import is used here only to read back the list.
    Json list = call("import_providers", {{"content", "[]"}})["providers"];
    ASSERT_EQ(list.size(), 1u) << "beta was stored before the failure and must be rolled back";
    EXPECT_EQ(list[0]["id"], "alpha");
}

}  // namespace
}  // namespace hl::test
