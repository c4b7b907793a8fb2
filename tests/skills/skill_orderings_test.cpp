#include "skills/skill_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

std::vector<std::string> field(const std::vector<Json>& records, const char* key) {
    std::vector<std::string> out;
    for (const Json& r : records) out.push_back(r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "-");
    return out;
}

TEST(SkillOrderingTest, McpServersAndSkillsByLoweredKeysStably) {
    std::vector<Json> servers = {{{"name", "myServer"}}, {{"name", "my_server"}}};
    sort_mcp_servers(servers);
    EXPECT_EQ(field(servers, "name"), (std::vector<std::string>{"my_server", "myServer"}));

    std::vector<Json> skills = {
        {{"name", "B"}, {"directory", "x"}, {"n", 1}},
        {{"name", "a"}, {"directory", "Z"}},
        {{"name", "A"}, {"directory", "y"}},
        {{"name", "b"}, {"directory", "X"}, {"n", 2}},
    };
    sort_skills(skills);
    EXPECT_EQ(field(skills, "directory"), (std::vector<std::string>{"y", "Z", "x", "X"}));
}

}  // namespace
}  // namespace hl
