#pragma once
// One backup compared with the live Codex home, and its note.

#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace hl {


// The beginning of both texts (not a matched difference): "--- current", "+++ backup", then up to
// 199 lines of each with "-" and "+"; nothing when the texts are equal.
std::vector<std::string> preview_against_backup(std::string_view current, std::string_view backup);


}  // namespace hl
