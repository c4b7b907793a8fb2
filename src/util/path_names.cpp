#include "util/path_names.h"

#include <vector>

namespace hl {
namespace {

std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& component : path) {
        const std::string& text = component.native();
        if (text.empty() || text == ".") continue;
        parts.push_back(text);
    }
    return parts;
}

}  // namespace

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
    auto parts = components(path);
    if (parts.empty() || parts.back() == ".." || parts.back() == "/") return std::nullopt;
    return std::move(parts.back());
}

bool same_path_components(const std::filesystem::path& left, const std::filesystem::path& right) {
    return components(left) == components(right);
}

}  // namespace hl
