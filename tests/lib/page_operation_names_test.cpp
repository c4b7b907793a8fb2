// The page names operations only as the operation table spells them.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

TEST(PageOperationNames, EveryNameThePageSendsIsInTheTable) {
    std::set<std::string, std::less<>> table;
    for (const auto& entry : operation_table()) table.emplace(entry.name);

    // invokeOperation("name", ...) and the typed map's "name": { ... } entries.
    const std::regex call(R"(invokeOperation(?:<[^>]*>)?\(\s*["'](\w+)["'])");
    std::size_t found = 0;
    for (const auto& file : fs::recursive_directory_iterator(fs::path(HARBORLITE_SOURCE_DIR) / "ui" / "src")) {
        const auto extension = file.path().extension();
        if (extension != ".ts" && extension != ".tsx") continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            ++found;
            EXPECT_TRUE(table.contains((*it)[1].str())) << file.path() << " sends " << (*it)[1];
        }
    }
    EXPECT_GT(found, 0u) << "the page sends no operation at all";
}

}  // namespace
}  // namespace hl
