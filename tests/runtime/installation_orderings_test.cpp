#include "runtime/installation_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

std::vector<std::string> field(const std::vector<Json>& records, const char* key) {
    std::vector<std::string> out;
    for (const Json& r : records) out.push_back(r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "-");
    return out;
}

TEST(InstallationOrderingTest, InstallationsVersionFirstThenExactBytes) {
    std::vector<Json> installations = {
        {{"version", nullptr}, {"source", "npm"}, {"path", "a"}},
        {{"version", "2"}, {"source", "path"}, {"path", "c:/x"}},
        {{"version", ""}, {"source", "path"}, {"path", "C:/x"}},
        {{"version", "1"}, {"source", "npm"}, {"path", "z"}},
        {{"source", "npm"}, {"path", "0"}},
    };
    sort_runtime_installations(installations);
    EXPECT_EQ(field(installations, "path"), (std::vector<std::string>{"z", "C:/x", "c:/x", "0", "a"}));
}

}  // namespace
}  // namespace hl
