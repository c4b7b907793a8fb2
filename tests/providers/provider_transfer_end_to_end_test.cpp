// Export and import as the page drives them, through build/harborlite-invoke: a library moved to
// another home with and without its keys, and imports that are refused as a whole.
#include <algorithm>

#include "support/invoke_fixture.h"
#include "util/base64.h"

namespace hl::test {
namespace {

// Drives commands through the invoke helpers. library_with_keys reads the library through an
// export with secrets, so it shows the stored keys in clear.
class ProviderTransferEndToEndTest : public InvokeFixture {
protected:
    Json library_with_keys() {
        return parse_json_text(invoke_ok("export_providers", {{"includeSecrets", true}})["content"].get<std::string>())["providers"];
    }
    void save(const Json& provider) { invoke_ok("save_provider", {{"provider", provider}}); }
};

TEST_F(ProviderTransferEndToEndTest, ExportedLibraryImportsBackWithAndWithoutKeys) {
    save({{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://w.test"}, {"apiKey", "sk-work"}});
    save({{"id", "lab"}, {"providerName", "Lab"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"model", "m-1"},
          {"reasoningEffort", "low"}, {"requiresOpenaiAuth", false}, {"wireApi", "chat"}});
    // The library is read once as JSON to compare against, and kept as text twice, with and
    // without keys, to import later.
    const Json original = library_with_keys();
    const std::string with_keys = invoke_ok("export_providers", {{"includeSecrets", true}})["content"].get<std::string>();
    const std::string without_keys = invoke_ok("export_providers")["content"].get<std::string>();
    // The file without secrets must not carry the key anywhere in its text.
    EXPECT_EQ(without_keys.find("sk-work"), std::string::npos);

    // Another machine: the file with keys restores everything, keys included.
    {
        TempHome elsewhere;
        fs::create_directories(elsewhere.codex_home());
        // Two items are reported stored, so the home this block writes to starts without the
        // library.
        Json result = invoke_ok("import_providers", {{"content", with_keys}});
        EXPECT_EQ(result["imported"], 2);
        Json restored = library_with_keys();
        // Sorting by id makes the comparison ignore the order the lists come in.
        auto by_id = [](Json list) {
            std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
            return list;
        };
        EXPECT_EQ(by_id(restored), by_id(original));
    }

    // Here, after the key changed: both files find their providers saved already and change no key.
    save({{"id", "work"}, {"editedId", "work"}, {"providerName", "Work"}, {"baseUrl", "https://w.test"}, {"apiKey", "sk-new"}});
    // This time both files are sent as base64 bytes. Their items match the saved providers, so
    // nothing is stored, and the key in the file with keys does not replace sk-new.
    for (const std::string& file : {without_keys, with_keys}) {
        Json result = invoke_ok("import_providers", {{"bytes", base64_encode(file)}});
        EXPECT_EQ(result["imported"], 0);
        EXPECT_EQ(result["providersAlreadySaved"].size(), 2u);
        // The library as it was before the import is kept beside the backups.
        EXPECT_TRUE(fs::is_regular_file(result["databaseBackup"].get<std::string>())) << result.dump();
    }
    // Only work has a key, the one set last; lab was saved without one.
    for (const Json& record : library_with_keys())
        EXPECT_EQ(record["apiKey"], record["id"] == "work" ? "sk-new" : "");
}

// Each refused import must end the process with status 1, print only its message and a line feed
// to the error stream, and leave the library as it was.
TEST_F(ProviderTransferEndToEndTest, RefusedImportsStoreNothing) {
    save({{"id", "keep"}, {"providerName", "Keep"}, {"baseUrl", "https://k.test"}, {"apiKey", "sk-k"}});
    const Json before = library_with_keys();
    // Item 1 would change a saved provider, but item 2 lacks a name, so the whole file is refused
    // and item 1 is never stored.
    const Json kHalfBadFile = {{"providers", {{{"id", "keep"}, {"providerName", "Changed"}, {"baseUrl", "https://k.test"}},
                                              {{"providerName", ""}, {"baseUrl", "https://n.test"}}}}};
    struct Case {
        Json arguments;
        std::string message;
    };
    // The cases cover item validation, base64 decoding, UTF-8 text, the shape of the document and
    // JSON syntax.
    const Case cases[] = {
        {{{"content", kHalfBadFile.dump()}}, "provider import rejected: item 2: providerName is required"},
        {{{"bytes", "not base64!"}}, "invalid provider import encoding"},
        {{{"bytes", base64_encode("\xc3\x28")}}, "provider import is not UTF-8"},
        {{{"bytes", base64_encode("{\"providers\": 1}")}}, "provider JSON must contain a providers array"},
        {{{"bytes", base64_encode("providers")}}, "invalid provider JSON: expected value at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        InvokeResult result = run_invoke_tool("import_providers", c.arguments.dump());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message + "\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(library_with_keys(), before);
}

}  // namespace
}  // namespace hl::test
