#pragma once
// The order of the provider list. Comparators give <0, 0 or >0.

#include <vector>

#include "providers/provider_listing.h"

namespace hl {

// Active first, then the provider name lowered in ASCII, ascending; a stable sort.
int compare_providers(const ProviderListEntry& a, const ProviderListEntry& b);
void sort_providers(std::vector<ProviderListEntry>& entries);

}  // namespace hl
