/*
 * Checks the sort orders for provider, MCP server, skill and runtime installation records held as
 * JSON, and for filesystem paths. Each test builds records in a scrambled order, sorts them in
 * place and reads back one string field, so the expected list spells out the whole order.
 */
#include "util/entry_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

// Records whose key is missing or not a string show as "-", so a record with a non-string name
// still takes a visible place in the comparison.
std::vector<std::string> field(const std::vector<Json>& records, const char* key) {
    std::vector<std::string> out;
    for (const Json& r : records) out.push_back(r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "-");
    return out;
}

TEST(EntryOrderingsTest, ProvidersActiveFirstThenLoweredName) {
    std::vector<Json> records = {
        {{"providerName", "Beta"}},
        {{"providerName", "alpha2"}},
        {{"providerName", "Émile"}},
        {{"providerName", "beta"}, {"active", true}},
        {{"providerName", "zeta"}, {"active", "true"}},
        {{"providerName", "ALPHA"}},
        {{"providerName", 5}},
    };
    sort_providers(records);
    // Only the boolean true counts as active, so "beta" leads while "zeta", marked with the string
    // "true", sorts by name; the record named by the number 5 comes right after the active one,
    // and "ALPHA" precedes "alpha2" because "alpha" is a prefix of it.
    EXPECT_EQ(field(records, "providerName"),
              (std::vector<std::string>{"beta", "-", "ALPHA", "alpha2", "Beta", "zeta", "Émile"}));
    std::vector<Json> empty;
    sort_providers(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(EntryOrderingsTest, McpServersAndSkillsByLoweredKeysStably) {
    std::vector<Json> servers = {{{"name", "myServer"}}, {{"name", "my_server"}}};
    sort_mcp_servers(servers);
    // Lowered, the names are "myserver" and "my_server"; '_' is a lower byte than 's', so
    // "my_server" comes first.
    EXPECT_EQ(field(servers, "name"), (std::vector<std::string>{"my_server", "myServer"}));

    std::vector<Json> skills = {
        {{"name", "B"}, {"directory", "x"}, {"n", 1}},
        {{"name", "a"}, {"directory", "Z"}},
        {{"name", "A"}, {"directory", "y"}},
        {{"name", "b"}, {"directory", "X"}, {"n", 2}},
    };
    sort_skills(skills);
    // The two "a" names tie and fall back to the lowered directory, y before z; the two "b" names
    // also tie on the lowered directory "x", so input order keeps n 1 ahead of n 2.
    EXPECT_EQ(field(skills, "directory"), (std::vector<std::string>{"y", "Z", "x", "X"}));
}

TEST(EntryOrderingsTest, InstallationsVersionFirstThenExactBytes) {
    std::vector<Json> installations = {
        {{"version", nullptr}, {"source", "npm"}, {"path", "a"}},
        {{"version", "2"}, {"source", "path"}, {"path", "c:/x"}},
        {{"version", ""}, {"source", "path"}, {"path", "C:/x"}},
        {{"version", "1"}, {"source", "npm"}, {"path", "z"}},
        {{"source", "npm"}, {"path", "0"}},
    };
    sort_runtime_installations(installations);
    // The entries whose version is null or missing come last.
    EXPECT_EQ(field(installations, "path"), (std::vector<std::string>{"z", "C:/x", "c:/x", "0", "a"}));
}

TEST(EntryOrderingsTest, PathOrderIsByComponent) {
    std::vector<std::filesystem::path> paths = {"/r/a-b", "/r/a/b", "/r/a", "/r/B"};
    sort_paths(paths);
    // Comparing whole strings would put "/r/a-b" before "/r/a/b", since '-' is a lower byte than
    // '/'; by component, "a" is a prefix of "a-b" and sorts first, so "/r/a/b" stays ahead.
    EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"/r/B", "/r/a", "/r/a/b", "/r/a-b"}));
}

}  // namespace
}  // namespace hl
