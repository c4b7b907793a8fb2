#pragma once
// Whether a downloaded update package may be installed: read from the archive's directory and entry
// headers only, nothing extracted.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hl {

// The program's file inside a package, matched without regard to ASCII case.
inline constexpr std::string_view kPackagedExecutableName = "harborlite";

struct UpdatePackageLimits {
    std::uint64_t max_entries = 2000;
    std::uint64_t max_entry_bytes = 50ull * 1024 * 1024;
    std::uint64_t max_total_bytes = 200ull * 1024 * 1024;
    std::uint64_t max_ratio = 100;  // uncompressed sum over the archive's size, remainder dropped
};

// Whether the last component of `name` is the packaged executable.
bool is_packaged_executable_name(std::string_view name);

// Only an entry that is a plain file counts as the program: a directory of that name does not. Fails
// with the first rule the package breaks ("ZIP has an invalid number of entries", "ZIP contains
// an unsafe path: {name}", "ZIP contains a symbolic link", "ZIP expands beyond the allowed size", "ZIP
// must contain one Harborlite directory with Harborlite.exe", "ZIP contains more than one
// Harborlite.exe: {path} and {path}" for two files that both match, "ZIP compression ratio is too
// high"), an Io error, or the archive reader's error.
void validate_update_zip(const std::filesystem::path& package, const UpdatePackageLimits& limits = {});

}  // namespace hl
