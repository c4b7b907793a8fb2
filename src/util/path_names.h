#pragma once
// Reading paths by their components, the way paths typed by users and stored in records are compared.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

// The last plain name of a path: "." components and trailing separators are passed over; a path that
// ends in a root or ".." (or is empty) has none.
std::optional<std::string> path_file_name(const std::filesystem::path& path);

// Equal component by component: repeated or trailing separators and "." components make no difference;
// nothing is resolved against the file system.
bool same_path_components(const std::filesystem::path& left, const std::filesystem::path& right);

// The relative path made of the plain components of `text` ("/" separated), or nothing when it could
// leave the directory it is joined to.
std::optional<std::filesystem::path> is_safe_relative_path(std::string_view text);

// Sorts stably in path order: component by component, each name by its bytes, so "a/b" comes before
// "a-b".
void sort_paths(std::vector<std::filesystem::path>& paths);

// The same order for the texts of resolved paths (absolute, no repeated or trailing separator, no "."
// or ".." component), without parsing each into a path: a separator sorts before any other byte.
bool resolved_path_text_less(std::string_view left, std::string_view right);

}  // namespace hl
