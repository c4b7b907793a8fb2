#pragma once
// Unpacking an uploaded or downloaded skill archive into a directory of the program's own, under fixed
// limits that bound the disk space and time one archive can take.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace hl {

inline constexpr std::uint64_t kSkillArchiveLimit = 20'971'520;
inline constexpr std::uint64_t kSkillArchiveEntryLimit = 2'000;
inline constexpr std::uint64_t kSkillEntrySizeLimit = 52'428'800;
inline constexpr std::uint64_t kSkillExpandedLimit = 209'715'200;
inline constexpr std::uint64_t kSkillCompressionRatioLimit = 100;

// Extracts every entry of `archive` below `destination` (an existing directory), in the archive's
// order, streaming each entry into its file. Entry names must be safe relative paths; every entry that
// is not a directory becomes a regular file (a link entry included), so nothing is ever written
// outside `destination`. The size limits hold for the sizes the archive declares and for the bytes
// actually inflated. Errors: the ZIP reader's text, "ZIP contains more than 2000 entries", "ZIP
// contains an unsafe path: {name}", "ZIP entry exceeds 52428800 bytes", "ZIP expands beyond 209715200
// bytes", "ZIP compression ratio is too high", or the Io error of writing an entry as "ZIP entry {name}:
// {reason}", which never names `destination`. What was written stays on failure.
void extract_zip_safely(std::string_view archive, const std::filesystem::path& destination);

}  // namespace hl
