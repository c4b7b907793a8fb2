/*
 * Orders detected installations: versioned ones first, then by source, then by path.
 */
#include "runtime/installation_orderings.h"

#include <algorithm>


namespace hl {

int compare_runtime_installations(const CodexInstallation& a, const CodexInstallation& b) {
    if (a.version.has_value() != b.version.has_value()) return a.version ? -1 : 1;
    if (int c = a.source.compare(b.source); c != 0) return c;
    return a.path.compare(b.path);
}

// The sort is stable, so records that compare equal keep their detection order.
void sort_runtime_installations(std::vector<CodexInstallation>& records) {
    std::stable_sort(records.begin(), records.end(), [](const CodexInstallation& a, const CodexInstallation& b) {
        return compare_runtime_installations(a, b) < 0;
    });
}

}  // namespace hl
