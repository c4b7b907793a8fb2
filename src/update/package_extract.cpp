/*
 * Unpacks a checked update package into a staging folder and finds the executable in it.
 * extract_update_package validates the ZIP against the default UpdatePackageLimits, maps it,
 * creates the staging folder privately, and writes the entries in index order. Each entry name
 * must turn into a safe relative path. Folders are created, and each file gets its parent folders
 * first and is written new, with every read capped at the size the check saw. Io failures of an
 * entry are rewrapped with its name and the staging folder; other errors pass unchanged.
 */
#include "update/package_extract.h"

#include <vector>

#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "update/update_package_check.h"
#include "util/app_error.h"
#include "util/path_names.h"
#include "util/zip_archive.h"

namespace hl {
namespace {

void create_directories_below(const std::filesystem::path& directory) { make_directories(directory); }

// A later entry of the same name replaces the earlier one.
void write_entry_file(const std::filesystem::path& path, std::string_view bytes) {
    remove_file_if_exists(path);
    platform::FileDescriptor file = platform::create_new_file(path, 0644);
    platform::write_all(file.get(), bytes);
    file.close();
}

}  // namespace

void extract_update_package(const std::filesystem::path& package, const std::filesystem::path& staging) {
    const UpdatePackageLimits limits;
    // Validated before the staging folder is created, so a rejected package leaves no folder
    // behind.
    validate_update_zip(package, limits);
    platform::MappedFile file(package);
    ZipArchive archive(file.bytes());
    create_private_directory(staging);
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        std::optional<ZipEntryInfo> entry = archive.entry(index);
        // An unreadable entry and an unsafe name end in the same error; the name is empty when the
        // entry could not be read.
        std::optional<std::filesystem::path> relative = entry ? is_safe_relative_path(entry->name) : std::nullopt;
        if (!relative) throw AppError::message("ZIP contains an unsafe path: " + (entry ? entry->name : ""));
        const std::filesystem::path target = staging / *relative;
        try {
            if (entry->is_directory) {
                create_directories_below(target);
                continue;
            }
            create_directories_below(target.parent_path());
            // Held to the size the check summed, so the whole unpacks within the checked total.
            ZipArchive::Read read = archive.read(index, entry->size);
            if (read.over_limit) throw AppError::message("ZIP expands beyond the allowed size");
            write_entry_file(target, read.bytes);
        } catch (const AppError& failure) {
            // Only Io failures are rewrapped; format and limit errors keep their own messages.
            if (failure.kind() != ErrorKind::Io) throw;
            throw zip_entry_failure(entry->name, staging, failure);
        }
    }
}

std::optional<std::filesystem::path> find_packaged_executable(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> matches;
    platform::walk_tree(directory, [&](const std::filesystem::path& path, platform::EntryType type) {
        if (type == platform::EntryType::File && is_packaged_executable_name(path.filename().string()))
            matches.push_back(path);
    });
    if (matches.empty()) return std::nullopt;
    // Sorted so the choice among several matching files does not depend on the walk's order.
    sort_paths(matches);
    return matches.front();
}

}  // namespace hl
