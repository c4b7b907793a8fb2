/*
 * Chooses a path in `folder` for a name the page suggests, taking only its last path component and
 * numbering copies until the name is free.
 */
#include "window/download_destination.h"

#include <string>

#include "platform/files.h"

namespace hl {

std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view suggested) {
    std::string name(suggested);
    // Either separator counts, so "../../export.json" and "a\\b.json" keep only "export.json" and
    // "b.json".
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.find_first_not_of('.') == std::string::npos) name = "download";

    const std::filesystem::path plain(name);
    const std::string stem = plain.stem().string();
    const std::string extension = plain.extension().string();
    std::filesystem::path candidate = folder / plain;
    // With "export.json" taken, this tries "export (1).json", then "export (2).json". The stem and
    // extension split at the last dot, so "a.tar.gz" becomes "a.tar (1).gz".
    for (int copy = 1; exists_at(candidate); ++copy) {
        candidate = folder / (stem + " (" + std::to_string(copy) + ")" + extension);
    }
    return candidate;
}

}  // namespace hl
