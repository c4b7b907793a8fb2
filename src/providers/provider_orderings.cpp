#include "providers/provider_orderings.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "util/text.h"

namespace hl {
namespace {

// What the order reads of one record, read once per record rather than once per comparison.
struct SortKey {
    bool active;
    std::string lowered_name;
};

SortKey sort_key(const ProviderListEntry& entry) { return {entry.active, ascii_lower(entry.provider.provider_name)}; }

int compare_keys(const SortKey& a, const SortKey& b) {
    if (a.active != b.active) return a.active ? -1 : 1;
    // Byte order over the UTF-8 bytes; string_view's comparison already treats bytes as unsigned.
    return std::string_view(a.lowered_name).compare(b.lowered_name);
}

}  // namespace

int compare_providers(const ProviderListEntry& a, const ProviderListEntry& b) { return compare_keys(sort_key(a), sort_key(b)); }

void sort_providers(std::vector<ProviderListEntry>& records) {
    std::vector<SortKey> keys;
    keys.reserve(records.size());
    for (const ProviderListEntry& record : records) keys.push_back(sort_key(record));
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare_keys(keys[a], keys[b]) < 0; });
    std::vector<ProviderListEntry> sorted;
    sorted.reserve(records.size());
    for (const std::size_t index : order) sorted.push_back(std::move(records[index]));
    records = std::move(sorted);
}

}  // namespace hl
