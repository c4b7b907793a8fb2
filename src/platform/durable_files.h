#pragma once
// The upkeep around write_file_atomic: copies that take the same road, removals that survive a crash,
// and the leftovers of writers that were killed.

#include <filesystem>
#include <string_view>

namespace hl {

namespace fs = std::filesystem;

// Removes the temporary files write_file_atomic leaves beside `directory`/`name` when the process is
// killed mid-write (".<name>.<uuid>.tmp"; one of auth.json holds a clear key). Only for files that no
// other writer can be writing at the time. Failures are ignored: the next call tries again.
void remove_stale_temporary_files(const fs::path& directory, std::string_view name);

// Deletes one file like remove_file_if_exists, then flushes its directory so the removal survives a crash.
void remove_file_durably(const fs::path& path);

// Copies a file's bytes over `target` through the same temporary-file road as write_file_atomic (same
// modes), a block at a time: the content is never held whole.
void copy_file_atomic(const fs::path& source, const fs::path& target);

}  // namespace hl
