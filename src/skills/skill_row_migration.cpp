#include "skills/skill_row_migration.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "skills/skill_scan.h"
#include "skills/skill_store.h"
#include "util/app_error.h"
#include "util/distinct_slug.h"
#include "util/text.h"

namespace hl {
namespace {

using Parts = std::vector<std::string>;

constexpr const char* kRoots[] = {"skills", "disabled-skills"};

// The id a folder had before: its path below the root joined with "-" and slugged, ".system" included.
std::string former_skill_folder_id(const Parts& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "-") + part;
    const bool system = !parts.empty() && parts.front() == ".system";
    return (system ? "system-" : "") + slugify(joined, "skill");
}

struct Placing {
    fs::path home;
    Parts parts;
};

// Each way the directory lies below a skills root of some Codex home, the nearest root first.
std::vector<Placing> placings(const fs::path& directory) {
    std::vector<std::string> components;
    for (const fs::path& component : directory)
        if (!component.empty() && component != ".") components.push_back(component.native());
    std::vector<Placing> found;
    for (std::size_t k = components.size(); k-- > 0;) {
        if (components[k] != kRoots[0] && components[k] != kRoots[1]) continue;
        Placing placing;
        for (std::size_t i = 0; i < k; ++i) placing.home /= components[i];
        placing.parts.assign(components.begin() + static_cast<std::ptrdiff_t>(k) + 1, components.end());
        found.push_back(std::move(placing));
    }
    return found;
}

// The skill folders of a home by their former ids; a folder below both roots counts once.
std::map<std::string, std::set<Parts>> folders_by_former_id(const fs::path& home) {
    std::map<std::string, std::set<Parts>> folders;
    for (const char* root_name : kRoots) {
        const fs::path root = home / root_name;
        for (const fs::path& manifest : skill_manifests_below(root)) {
            Parts parts;
            for (const fs::path& part : manifest.parent_path().lexically_relative(root))
                if (part != ".") parts.push_back(part.native());
            folders[former_skill_folder_id(parts)].insert(std::move(parts));
        }
    }
    return folders;
}

// The last component of a path written with "/" or "\" (Quayline's import named its rows after it).
std::string last_component(std::string_view directory) {
    while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.remove_suffix(1);
    const std::size_t slash = directory.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? directory : directory.substr(slash + 1));
}

}  // namespace

void rekey_stored_skills(SQLite::Database& db) {
    std::map<fs::path, std::map<std::string, std::set<Parts>>> homes;
    const auto folders_of = [&](const fs::path& home) -> const std::map<std::string, std::set<Parts>>& {
        auto found = homes.find(home);
        if (found != homes.end()) return found->second;
        std::map<std::string, std::set<Parts>> folders;
        try {
            folders = folders_by_former_id(home);
        } catch (const AppError&) {
            // Unreadable: no folder can be told to be the row's own.
        }
        return homes.emplace(home, std::move(folders)).first->second;
    };

    rekey_skill_rows(db, [&](const std::string& id, const std::string& directory) -> std::optional<std::string> {
        for (const Placing& placing : placings(fs::path(directory))) {
            const std::string today = skill_folder_id(placing.parts);
            if (former_skill_folder_id(placing.parts) == id) {
                // Another folder of the home had this id too: the row may hold either's name and source.
                const auto& folders = folders_of(placing.home);
                const auto sharing = folders.find(id);
                if (sharing != folders.end() && sharing->second != std::set<Parts>{placing.parts}) return std::nullopt;
                return today;
            }
            if (today == id) return id;
        }
        // Outside any skills root: a row of Quayline's import, named after the folder's name.
        const std::string name = last_component(directory);
        if (distinct_slug(name, "skill") == id) return id;
        if (slugify(name, "skill") == id) return std::nullopt;
        return id;
    });
}

}  // namespace hl
