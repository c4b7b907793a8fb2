#pragma once
// Changing a file another program may write at any moment (Codex refreshing its login, the user's
// editor): the change lands only where the file still holds what the writer expects, judged by what
// the rename itself moved out, so no write made before that rename is ever replaced.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace hl {

namespace fs = std::filesystem;

enum class ComparedChange {
    Made,        // the file holds the new bytes, or is gone
    OtherWrite,  // it held something else, which is there still: nothing was changed
};

// The file `requested` finally names (links followed, as write_file_atomic does) set to `bytes`, or
// removed for nothing, only where it holds one of `ours` (an entry of nothing: no file there).
//
// The new bytes are swapped in (renameat2 RENAME_EXCHANGE) and what came out is compared; a file not
// ours is swapped back, again until what comes out is what went in, so another program's last write
// stays. A file that was absent is created with RENAME_NOREPLACE; a removal moves the file aside first
// and puts back what isn't ours. Where the file system can't swap (EINVAL), the file is held under a
// second name, compared and replaced, and a write into it meanwhile is put back: the name never
// stands empty; only a file another program renames over it between the compare and the replace is lost. The folder is flushed after a change
// (a failed flush: kReplacedNotFlushed, as replace_file).
ComparedChange change_file_if_ours(const fs::path& requested, const std::optional<std::string>& bytes,
                                   const std::vector<std::optional<std::string>>& ours,
                                   FilePermissions permissions = FilePermissions::KeepExisting);

}  // namespace hl
