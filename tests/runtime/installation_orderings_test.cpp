/*
 * Checks that sort_runtime_installations puts records with a version ahead of those without, and
 * orders "0" before "a" by exact bytes, keeping paths that differ only in case.
 */
#include "runtime/installation_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

std::vector<std::string> paths(const std::vector<CodexInstallation>& records) {
    std::vector<std::string> out;
    for (const CodexInstallation& r : records) out.push_back(r.path);
    return out;
}

TEST(InstallationOrderingTest, InstallationsVersionFirstThenExactBytes) {
    std::vector<CodexInstallation> installations = {
        {"a", std::nullopt, "npm"},
        {"c:/x", "2", "path"},
        {"C:/x", "", "path"},
        {"z", "1", "npm"},
        {"0", std::nullopt, "npm"},
    };
    sort_runtime_installations(installations);
    // An empty version "" still counts as present: "C:/x" sorts among the versioned records, not
    // with "0" and "a".
    EXPECT_EQ(paths(installations), (std::vector<std::string>{"z", "C:/x", "c:/x", "0", "a"}));
}

}  // namespace
}  // namespace hl
