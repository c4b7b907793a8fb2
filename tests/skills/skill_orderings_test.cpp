/*
 * Checks that MCP servers and skills are sorted on lowercased keys, with ties settled as the
 * expected orders below require.
 */
#include "skills/skill_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

TEST(SkillOrderingTest, McpServersAndSkillsByLoweredKeysStably) {
    std::vector<McpServerEntry> servers = {{"1", "myServer", "", true}, {"2", "my_server", "", true}};
    sort_mcp_servers(servers);
    // Lowercased, "my_server" comes before "myserver" because '_' (0x5F) is below 's' (0x73).
    // Compared as written, 'S' (0x53) would put myServer first.
    EXPECT_EQ(servers[0].name, "my_server");
    EXPECT_EQ(servers[1].name, "myServer");

    std::vector<SkillEntry> skills(4);
    const std::pair<const char*, const char*> names_and_directories[] = {{"B", "x"}, {"a", "Z"}, {"A", "y"}, {"b", "X"}};
    for (std::size_t i = 0; i < skills.size(); ++i) {
        skills[i].name = names_and_directories[i].first;
        skills[i].directory = names_and_directories[i].second;
    }
    sort_skills(skills);
    std::vector<std::string> directories;
    for (const SkillEntry& skill : skills) directories.push_back(skill.directory);
    // Trace: a(Z) and A(y) tie on the lowered name, yet come out as A(y) then a(Z), against their
    // input order. B(x) and b(X) tie on both lowered keys and keep their input order.
    EXPECT_EQ(directories, (std::vector<std::string>{"y", "Z", "x", "X"}));
}

}  // namespace
}  // namespace hl
