/*
 * Imports Tidewell profiles into the provider library. The profiles directory comes from the
 * arguments or the default place, and its valid profiles go to `import_provider_inputs`. The
 * answer reports the database backup, the count, the keys to type again, the providers, the
 * skipped files, the source path and the import's arrivals.
 */
#include <string>

#include "engine/engine.h"
#include "imports/import_operations.h"
#include "imports/tidewell_profiles.h"
#include "providers/provider_transfer.h"
#include "providers/provider_wire.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {

Json import_tidewell_profiles(Engine& engine, const ImportTidewellProfilesArgs& arguments) {
    // `profilesPath`, else `sourcePath`, when one is text.
    const std::filesystem::path directory =
        locate_tidewell_profiles_dir(arguments.profiles_path ? arguments.profiles_path : arguments.source_path);
    const TidewellProfiles profiles = read_tidewell_profiles(directory);
    // With no valid profile nothing is imported. The error names at most 3 failures and gives no
    // count of the rest; with no failures at all, the text ends at the colon.
    if (profiles.providers.empty()) {
        std::string message = "no valid Tidewell profiles found: ";
        const std::vector<std::string> lines = format_profile_failures(profiles.failures, 3);
        for (std::size_t index = 0; index < lines.size(); ++index) message += (index ? "; " : "") + lines[index];
        throw AppError::message(message);
    }
    // Only valid profiles are imported; the failures become `skipped`.
    const ProviderImport result = import_provider_inputs(engine.paths, profiles.providers, "before-tidewell-import");
    Json skipped = Json::array();
    for (const ProfileFailure& failure : profiles.failures) skipped.push_back(failure.to_json());
    Json keyless = Json::array();
    // Keyless ids are mapped through the arrivals, and providers that already hold a key are
    // dropped.
    for (const KeylessProfile& profile : keys_to_type_again(profiles.keyless, result.arrivals, result.providers))
        keyless.push_back(profile.to_json());
    // Without a database copy, `databaseBackup` is the text of an empty path.
    Json answer{{"databaseBackup", path_text(result.database_copy.value_or(""))},
                {"imported", result.imported},
                {"keysToTypeAgain", std::move(keyless)},
                {"providers", providers_json(result.providers)},
                {"skipped", std::move(skipped)},
                {"sourcePath", path_text(directory)}};
    add_provider_arrivals(answer, result.arrivals);
    return answer;
}

}  // namespace hl
