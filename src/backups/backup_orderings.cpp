/*
 * Both orderings put the greatest bytes first by swapping the operands of one byte-wise
 * comparison. Both sorts are stable, so ties keep their incoming order.
 */
#include "backups/backup_orderings.h"

#include <algorithm>

#include "util/path_names.h"

namespace hl {
namespace {

// char_traits<char> compares as unsigned char, which is the byte order every ordering here uses.
int compare_bytes(std::string_view left, std::string_view right) {
    // string_view::compare promises only the sign of its result, so it is narrowed to -1, 0 or 1.
    const int result = left.compare(right);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace

int compare_backups_by_created_at(std::string_view left, std::string_view right) {
    // The operands are swapped so that greater texts come first: for "b" and "a",
    // compare_bytes("a", "b") gives -1, so "b" sorts before "a".
    return compare_bytes(right, left);
}

void sort_backups_by_created_at(std::vector<BackupRecord>& records) {
    std::stable_sort(records.begin(), records.end(), [](const BackupRecord& a, const BackupRecord& b) {
        return compare_backups_by_created_at(a.created_at, b.created_at) < 0;
    });
}

int compare_backup_files_by_name(const std::filesystem::path& left, const std::filesystem::path& right) {
    const auto left_name = path_file_name(left);
    const auto right_name = path_file_name(right);
    if (!left_name || !right_name) {
        // Paths without a name go last.
        return left_name ? -1 : (right_name ? 1 : 0);
    }
    // The names are swapped as in compare_backups_by_created_at, so the greatest id comes first.
    return compare_bytes(*right_name, *left_name);
}

void sort_backup_dirs_by_name(std::vector<std::filesystem::path>& directories) {
    std::stable_sort(directories.begin(), directories.end(),
                     [](const auto& a, const auto& b) { return compare_backup_files_by_name(a, b) < 0; });
}

}  // namespace hl
