/*
 * Checks that sort_providers puts the active entry first and orders the rest by lowered name, and
 * that an empty list stays empty.
 */
#include "providers/provider_orderings.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

ProviderListEntry entry(std::string name, bool active = false) {
    return {.provider = {.provider_name = std::move(name)}, .active = active};
}

TEST(ProviderOrderingTest, ProvidersActiveFirstThenLoweredName) {
    std::vector<ProviderListEntry> entries = {entry("Beta"), entry("alpha2"), entry("Émile"), entry("beta", true),
                                              entry("zeta"), entry("ALPHA"),  entry("")};
    sort_providers(entries);
    std::vector<std::string> names;
    for (const ProviderListEntry& sorted : entries) names.push_back(sorted.provider.provider_name);
    // Lowered, "ALPHA" is a prefix of "alpha2" and so sorts before it. The empty name leads the
    // inactive entries, and "Émile" goes last because its first byte is above any ASCII letter.
    EXPECT_EQ(names, (std::vector<std::string>{"beta", "", "ALPHA", "alpha2", "Beta", "zeta", "Émile"}));
    std::vector<ProviderListEntry> empty;
    sort_providers(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace hl
