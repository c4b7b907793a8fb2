#include "update/update_package_check.h"

#include <algorithm>
#include <set>

#include "platform/mapped_file.h"
#include "util/app_error.h"
#include "util/ascii.h"
#include "util/path_names.h"
#include "util/zip_archive.h"

namespace hl {

bool is_packaged_executable_name(std::string_view name) {
    return std::ranges::equal(name, kPackagedExecutableName, {}, to_ascii_lower, to_ascii_lower);
}

namespace {

// A directory entry, or one whose Unix mode names anything but a plain file, never counts as the program.
bool is_regular_file_entry(const ZipEntryInfo& entry) {
    if (entry.is_directory) return false;
    const std::uint32_t type = entry.unix_mode ? (*entry.unix_mode >> 12) & 0xF : 0;
    return type == 0 || type == 0x8;
}

}  // namespace

void validate_update_zip(const std::filesystem::path& package, const UpdatePackageLimits& limits) {
    platform::MappedFile file(package);
    const std::uint64_t archive_size = file.bytes().size();
    ZipArchive archive(file.bytes());

    const std::uint64_t count = archive.entry_count();
    if (count < 1 || count > limits.max_entries) throw AppError::message("ZIP has an invalid number of entries");

    std::set<std::string> top_level;
    std::uint64_t total = 0;
    // By the path it unpacks to: names that differ only in case are two files, and either could be
    // taken for the program.
    std::set<std::string> executables;
    for (std::uint64_t index = 0; index < count; ++index) {
        archive.check_can_open(index);
        std::optional<ZipEntryInfo> entry = archive.entry(index);
        if (!entry) throw AppError::zip("invalid entry " + std::to_string(index));
        std::optional<std::filesystem::path> relative = is_safe_relative_path(entry->name);
        if (!relative) throw AppError::message("ZIP contains an unsafe path: " + entry->name);
        if (entry->is_symbolic_link()) throw AppError::message("ZIP contains a symbolic link");
        top_level.insert(relative->begin()->string());
        // Saturating, so a forged size can't wrap the sum below the limit.
        total = entry->size > UINT64_MAX - total ? UINT64_MAX : total + entry->size;
        if (entry->size > limits.max_entry_bytes || total > limits.max_total_bytes)
            throw AppError::message("ZIP expands beyond the allowed size");
        if (is_regular_file_entry(*entry) && is_packaged_executable_name(relative->filename().string()))
            executables.insert(relative->generic_string());
    }
    if (top_level.size() != 1 || executables.empty())
        throw AppError::message("ZIP must contain one Harborlite directory with Harborlite.exe");
    if (executables.size() > 1)
        throw AppError::message("ZIP contains more than one Harborlite.exe: " + *executables.begin() + " and " +
                                *std::next(executables.begin()));
    if (archive_size != 0 && total / archive_size > limits.max_ratio)
        throw AppError::message("ZIP compression ratio is too high");
}

}  // namespace hl
