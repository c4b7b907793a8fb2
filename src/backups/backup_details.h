#pragma once
// One backup compared with the live Codex home, and its note.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace hl {

struct OpenedBackup;


// The beginning of both texts (not a matched difference): "--- current", "+++ backup", then up to
// 199 lines of each with "-" and "+"; nothing when the texts are equal.
std::vector<std::string> preview_against_backup(std::string_view current, std::string_view backup);


// {files, metadata}: each managed file of the backup beside the live one in `codex_home`.
Json backup_details(const OpenedBackup& opened, const std::filesystem::path& codex_home);

// Sets the record's note (cut to 500 code points) and writes the record back; gives the record.
Json set_backup_note(OpenedBackup opened, std::string_view note);

}  // namespace hl
