#include "util/path_names.h"

#include <algorithm>

#include "util/ascii.h"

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

std::optional<std::filesystem::path> is_safe_relative_path(std::string_view text) {
    if (text.find('\\') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // A root, or a drive prefix such as "C:" or "C:a", would leave the directory the path is joined to.
    if (text.starts_with('/')) return std::nullopt;
    if (text.size() >= 2 && is_ascii_alpha(text[0]) && text[1] == ':') return std::nullopt;

    std::filesystem::path result;
    bool any = false;
    for (std::size_t start = 0;;) {
        const auto slash = text.find('/', start);
        const auto component = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") {
            // A first plain name "C:" would read as a drive wherever the path is shown on Windows.
            if (!any && component.size() == 2 && is_ascii_alpha(component[0]) && component[1] == ':') {
                return std::nullopt;
            }
            result /= std::string(component);
            any = true;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!any) return std::nullopt;
    return result;
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
    // path::compare walks root name, root directory, then each component by its bytes.
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
}

bool resolved_path_text_less(std::string_view left, std::string_view right) {
    // Where the texts first differ, the one with a separator there has ended its component: the
    // shorter name comes first, as in path order.
    const auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [&](char a, char b) { return key(a) < key(b); });
}

}  // namespace hl
