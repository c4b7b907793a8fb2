#include "runtime/installation_orderings.h"

#include <algorithm>

#include "util/json_fields.h"

namespace hl {
namespace {

bool has_version(const Json& record) {
    const Json* version = member(record, "version");
    return version != nullptr && !version->is_null();
}

}  // namespace

int compare_runtime_installations(const Json& a, const Json& b) {
    if (has_version(a) != has_version(b)) return has_version(a) ? -1 : 1;
    if (int c = text_key(a, "source").compare(text_key(b, "source")); c != 0) return c;
    return text_key(a, "path").compare(text_key(b, "path"));
}

void sort_runtime_installations(std::vector<Json>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Json& a, const Json& b) { return compare_runtime_installations(a, b) < 0; });
}

}  // namespace hl
