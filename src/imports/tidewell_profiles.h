#pragma once
// The Tidewell tool's provider profiles: one JSON file per provider, its API key in a protected
// companion file, turned into provider inputs for the library's import.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/provider_input.h"
#include "providers/provider_record.h"
#include "util/json.h"

namespace hl {

inline constexpr std::size_t kTidewellProfileLimit = 500;
inline constexpr std::size_t kTidewellProfileBytesLimit = 1024 * 1024;
inline constexpr std::size_t kTidewellKeyBytesLimit = 64 * 1024;

// One rejected profile file: its name ("" when the name is not UTF-8) and the text that rejected it.
struct ProfileFailure {
    std::string file;
    std::string reason;

    Json to_json() const;
};

// A valid profile whose key file is there but can't be opened here: it comes in without its key, which
// the user types again.
struct KeylessProfile {
    std::string file;
    std::string id;
    std::string provider_name;
    std::string reason;  // why the key can't be opened

    Json to_json() const;  // {file, id, providerName, reason}
};

struct TidewellProfiles {
    std::vector<ProviderInput> providers;  // the valid profiles, in path order
    std::vector<ProfileFailure> failures;  // the others, in the same order
    std::vector<KeylessProfile> keyless;   // those of `providers` taken without their key, in the same order
};

inline constexpr std::string_view kTidewellProfilesNotFound = "Tidewell profiles directory not found";

// The profiles directory: the `given` path (taken as it is), else the tool's default folder under
// APPDATA or, without it, under the XDG data directory; the first of the base, base/data/profiles and
// base/profiles that holds a ".json" entry, made canonical when possible.
std::filesystem::path locate_tidewell_profiles_dir(const std::optional<std::string>& given);

// Every ".json" entry of `directory`, checked one by one; a bad profile becomes a failure, never an
// error. A key file that can't be opened here (not base64, sealed by the tool, not UTF-8 once opened)
// leaves the profile valid without its key, listed in `keyless`; a problem of the program's own key
// file rejects it, as the key may open once that is mended. Errors: the listing's Io error, "Tidewell profile count exceeds 500".
TidewellProfiles read_tidewell_profiles(const std::filesystem::path& directory);

// A key file whose blob this system can't open at all: the tool seals its keys itself.
inline constexpr std::string_view kTidewellKeyNotDecryptableHere =
    "the API key is sealed by Tidewell and can't be opened on this system; type it again in Harborlite";


// The keyless profiles whose provider holds no key in `library` (the library after their import; a key
// already stored stays): theirs is to be typed again. Each is named by the id it is saved under, which
// `arrivals` (the import's) gives where its own was taken.
std::vector<KeylessProfile> keys_to_type_again(const std::vector<KeylessProfile>& keyless,
                                               const std::vector<ProviderArrival>& arrivals,
                                               const std::vector<ProviderRecord>& library);

// Up to `limit` lines, each the failure's file and reason as JSON strings joined by ": ".
std::vector<std::string> format_profile_failures(const std::vector<ProfileFailure>& failures, std::size_t limit);

// `prefix`, then the lines of the first three failures joined by "; ", and how many more there are.
std::string tidewell_refusals_text(std::string_view prefix, const std::vector<ProfileFailure>& failures);

}  // namespace hl
