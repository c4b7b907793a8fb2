/*
 * Moves an unreadable record aside under a random name in its own folder, and later finds those
 * files again to report them. set_aside_record and set_aside_records both build their names from
 * set_aside_prefix and the record's extension, so the two must agree. Each match is read with the
 * owner's reader, and set_aside_record_notes turns each one into a diagnostics line.
 */
#include "storage/set_aside_records.h"

#include <system_error>

#include <fmt/core.h>

#include "platform/directory_listing.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/uuid.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {
namespace {

constexpr std::string_view kSetAsideMark = ".unreadable-";

// For 'state.json' this gives 'state.unreadable-'; set_aside_record then appends 12 hex digits and
// '.json'.
std::string set_aside_prefix(const fs::path& record) { return record.stem().native() + std::string(kSetAsideMark); }

}  // namespace

std::optional<std::string> record_entry_damage(const fs::path& record) {
    const std::optional<platform::EntryType> type = platform::entry_type(record);
    // Both an absent entry and a regular file give nothing; entry_type is checked first so that an
    // absent entry is not reported as damage.
    if (!type || is_regular_file_at(record)) return std::nullopt;
    if (is_directory_at(record)) return "it is a folder";
    if (*type == platform::EntryType::Link) return exists_at(record) ? "it is a link to something else than a file" : "it is a link to nothing";
    return "it is not a file";
}

fs::path set_aside_record(const fs::path& record) {
    const fs::path kept =
        record.parent_path() / (set_aside_prefix(record) + random_uuid_v4_hex().substr(0, 12) + record.extension().native());
    // On failure the record stays where it was, and the Io error names the record, not the new
    // path.
    if (const std::error_code error = platform::rename_no_replace(record, kept))
        throw with_file_named(record, AppError::io(error.value()));
    // The new name must outlast a crash: the next start would otherwise meet the damaged record again.
    try {
        // A failed directory sync is ignored because the rename has already happened, so the new
        // path is still returned.
        platform::sync_directory(record.parent_path());
    } catch (const AppError&) {
    }
    return kept;
}

std::vector<SetAsideRecord> set_aside_records(const fs::path& record, const std::function<void(const std::string&)>& read) {
    const std::string prefix = set_aside_prefix(record);
    const std::string extension = record.extension().native();
    std::vector<SetAsideRecord> found;
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(record.parent_path())) {
        const std::string name = entry.path.filename().native();
        if (!name.starts_with(prefix) || !name.ends_with(extension)) continue;
        SetAsideRecord kept{entry.path, ""};
        if (std::optional<std::string> damage = record_entry_damage(entry.path)) {
            kept.why = std::move(*damage);
        } else {
            try {
                const std::string text = read_file_bytes(entry.path);
                // An empty file is reported without calling read; a file that read accepts keeps
                // an empty why.
                if (text.empty()) kept.why = "it is empty";
                else read(text);
            } catch (const AppError& unreadable) {
                kept.why = unreadable.text();
            }
        }
        found.push_back(std::move(kept));
    }
    return found;
}

std::vector<std::string> set_aside_record_notes(const fs::path& record, const std::function<void(const std::string&)>& read,
                                                std::string_view what, std::string_view then) {
    std::vector<std::string> notes;
    for (const SetAsideRecord& kept : set_aside_records(record, read))
        notes.push_back(fmt::format("the record of {} could not be read ({}) and is kept as {}; {}", what,
                                    kept.why.empty() ? "it could not be read then" : kept.why, path_text(kept.path), then));
    return notes;
}

}  // namespace hl
