/*
 * Converts a path's native text to UTF-8 through utf8_lossy.
 */
#include "util/path_text.h"

#include "util/utf8_lossy.h"

namespace hl {
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }
}  // namespace hl
