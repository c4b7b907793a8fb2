#include <string>

#include "engine/engine.h"
#include "imports/database_snapshot.h"
#include "imports/import_operations.h"
#include "imports/tidewell_profiles.h"
#include "providers/provider_transfer.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace {

Json member_or_null(const Json& result, std::string_view key) {
    const Json* found = member(result, key);
    return found ? *found : Json(nullptr);
}

// `profilesPath`, else `sourcePath`, when one is text.
std::optional<std::string> profiles_path(const Json& arguments) {
    std::optional<std::string> given = string_member(arguments, "profilesPath");
    return given ? given : string_member(arguments, "sourcePath");
}

}  // namespace

Json import_tidewell_profiles(Engine& engine, const Json& arguments) {
    const std::filesystem::path directory = locate_tidewell_profiles_dir(profiles_path(arguments));
    const TidewellProfiles profiles = read_tidewell_profiles(directory);
    if (profiles.providers.empty()) {
        std::string message = "no valid Tidewell profiles found: ";
        const std::vector<std::string> lines = format_profile_failures(profiles.failures, 3);
        for (std::size_t index = 0; index < lines.size(); ++index) message += (index ? "; " : "") + lines[index];
        throw AppError::message(message);
    }
    const std::filesystem::path copy = snapshot_app_database(engine.paths, "before-tidewell-import");
    const Json result = import_providers(engine.paths, provider_import_arguments(profiles.providers));
    Json skipped = Json::array();
    for (const ProfileFailure& failure : profiles.failures) skipped.push_back(failure.to_json());
    return Json{{"databaseBackup", path_text(copy)},
                {"imported", member_or_null(result, "imported")},
                {"providers", member_or_null(result, "providers")},
                {"skipped", std::move(skipped)},
                {"sourcePath", path_text(directory)}};
}

}  // namespace hl
