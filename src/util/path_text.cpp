#include "util/path_text.h"

namespace hl {
std::string path_text(const std::filesystem::path& path) { return path.string(); }
}  // namespace hl
