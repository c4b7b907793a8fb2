#include "providers/provider_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

std::vector<std::string> field(const std::vector<Json>& records, const char* key) {
    std::vector<std::string> out;
    for (const Json& r : records) out.push_back(r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "-");
    return out;
}

TEST(ProviderOrderingTest, ProvidersActiveFirstThenLoweredName) {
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
    EXPECT_EQ(field(records, "providerName"),
              (std::vector<std::string>{"beta", "-", "ALPHA", "alpha2", "Beta", "zeta", "Émile"}));
    std::vector<Json> empty;
    sort_providers(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace hl
