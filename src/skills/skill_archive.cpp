#include "skills/skill_archive.h"

#include <algorithm>
#include <string>

#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "util/app_error.h"
#include "util/path_names.h"
#include "util/zip_archive.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEndRecordSize = 22;

[[noreturn]] void entry_too_large() { throw AppError::message("ZIP entry exceeds 52428800 bytes"); }
[[noreturn]] void expands_too_far() { throw AppError::message("ZIP expands beyond 209715200 bytes"); }

}  // namespace

void extract_zip_safely(std::string_view archive_bytes, const fs::path& destination) {
    // The reader takes bytes too short for an end record (nothing at all included) as an empty
    // archive; an upload or download of that kind is no archive.
    if (archive_bytes.size() < kEndRecordSize) throw AppError::zip("Not a zip archive");
    ZipArchive archive(archive_bytes);
    const std::uint64_t count = archive.entry_count();
    if (count > kSkillArchiveEntryLimit) throw AppError::message("ZIP contains more than 2000 entries");

    // Declared sizes are checked as the archive states them; the inflated bytes are counted too, so an
    // entry that lies about its size can't get past the same limits.
    std::uint64_t declared_total = 0;
    std::uint64_t inflated_total = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        std::optional<ZipEntryInfo> entry = archive.entry(index);
        if (!entry) {
            // Opening it gives the reader's own text for what is wrong with the entry.
            archive.read_chunks(index, [](std::string_view) {});
            throw AppError::zip("Invalid argument");
        }
        std::optional<fs::path> relative = is_safe_relative_path(entry->name);
        if (!relative) throw AppError::message("ZIP contains an unsafe path: " + entry->name);
        if (entry->size > kSkillEntrySizeLimit) entry_too_large();
        declared_total += entry->size;
        if (declared_total > kSkillExpandedLimit) expands_too_far();

        const fs::path output = destination / *relative;
        try {
            if (entry->is_directory) {
                make_directories(output);
                continue;
            }
            make_directories(output.parent_path());
            platform::FileDescriptor file = platform::create_or_truncate_file(output, 0644);
            std::uint64_t entry_bytes = 0;
            archive.read_chunks(index, [&](std::string_view piece) {
                entry_bytes += piece.size();
                inflated_total += piece.size();
                if (entry_bytes > kSkillEntrySizeLimit) entry_too_large();
                if (inflated_total > kSkillExpandedLimit) expands_too_far();
                platform::write_all(file.get(), piece);
            });
            file.close();
        } catch (const AppError& failure) {
            // The folder it is unpacked in is the program's own: the entry is what the user can act on.
            if (failure.kind() != ErrorKind::Io) throw;
            throw zip_entry_failure(entry->name, destination, failure);
        }
    }
    const std::uint64_t total = std::max(declared_total, inflated_total);
    if (!archive_bytes.empty() && total / archive_bytes.size() > kSkillCompressionRatioLimit)
        throw AppError::message("ZIP compression ratio is too high");
}

}  // namespace hl
