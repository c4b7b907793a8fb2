// The page sends every operation of its typed map, and only those.
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_paths.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// The typed map in ui/src/operation_map.ts: one `name: { args: ...; result: ... }` member per operation.
std::set<std::string> page_map_names() {
    const std::string source = test::read_file(test::source_dir() / "ui" / "src" / "operation_map.ts");
    const auto start = source.find("export interface OperationMap {");
    if (start == std::string::npos) return {};
    const auto end = source.find("\n}", start);
    const std::string body = source.substr(start, end - start);
    const std::regex member(R"(\n  (\w+): \{)");
    std::set<std::string> names;
    for (std::sregex_iterator it(body.begin(), body.end(), member), stop; it != stop; ++it) names.insert((*it)[1]);
    return names;
}

TEST(PageOperationNames, EveryNameThePageSendsIsInTheMap) {
    const auto map = page_map_names();
    // Reads call invokeOperation directly; writes go through perform(page, ...), which refreshes what they change.
    const std::regex call(R"((?:invokeOperation(?:<[^>]*>)?\(|perform(?:<[^>]*>)?\(\s*page,)\s*["'](\w+)["'])");
    std::set<std::string> sent;
    for (const auto& file : fs::recursive_directory_iterator(test::source_dir() / "ui" / "src")) {
        const auto extension = file.path().extension();
        if (extension != ".ts" && extension != ".tsx") continue;
        const std::string source = test::read_file(file.path());
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            sent.insert((*it)[1]);
            EXPECT_TRUE(map.contains((*it)[1].str())) << file.path() << " sends " << (*it)[1];
        }
    }
    // Every operation of the map is actually sent somewhere.
    EXPECT_EQ(sent, map);
}

}  // namespace
}  // namespace hl
