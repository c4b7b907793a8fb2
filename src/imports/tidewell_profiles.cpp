#include "imports/tidewell_profiles.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/environment.h"
#include "platform/directory_listing.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/system_paths.h"
#include "platform/user_data_protection.h"
#include "providers/provider_record.h"
#include "providers/provider_validation.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/validation.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToolFolder = "com.codex-tidewell.desktop";

// Windows keeps the tool's data under APPDATA; elsewhere the same folder lives in the XDG data directory.
fs::path default_profiles_base() {
    std::optional<fs::path> root;
    if (auto appdata = platform::env_non_empty("APPDATA")) {
        root = fs::path(*appdata);
    } else if (auto data = platform::env_non_empty("XDG_DATA_HOME")) {
        root = fs::path(*data);
    } else if (auto home = platform::env_non_empty("HOME")) {
        root = fs::path(*home) / ".local" / "share";
    }
    if (!root) throw AppError::message("APPDATA and the XDG data directory are unavailable; provide profilesPath");
    return *root / kToolFolder / "data" / "profiles";
}

bool has_json_extension(const fs::path& path) { return path.extension().native() == ".json"; }

// Whether `candidate` is a directory holding a ".json" entry; a directory that can't be listed is the Io error.
bool holds_profiles(const fs::path& candidate) {
    if (!is_directory_at(candidate)) return false;
    for (const platform::DirectoryEntry& entry : platform::list_directory(candidate)) {
        if (has_json_extension(entry.path)) return true;
    }
    return false;
}

std::vector<fs::path> profile_paths(const fs::path& directory) {
    std::vector<fs::path> paths;
    for (const platform::DirectoryEntry& entry : platform::list_directory(directory)) {
        if (has_json_extension(entry.path)) paths.push_back(entry.path);
    }
    // One directory: comparing the names' bytes is the path order.
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return paths;
}

std::string text_or_empty(const std::string& bytes) { return is_valid_utf8(bytes) ? bytes : std::string(); }

// The file's bytes as UTF-8 text within `limit` bytes, else `too_large`.
std::string read_text_within(const fs::path& path, std::size_t limit, std::string_view too_large) {
    std::optional<std::string> bytes = platform::read_regular_file_within(path, limit);
    if (!bytes) throw AppError::message(too_large);
    if (!is_valid_utf8(*bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

Json read_profile_object(const fs::path& path) {
    const std::string text = read_text_within(path, kTidewellProfileBytesLimit, "profile JSON exceeds 1 MiB");
    Json profile;
    try {
        profile = parse_json_text(skip_byte_order_marks(text));
    } catch (const AppError& error) {
        throw AppError::message("invalid profile JSON: " + error.text());
    }
    if (!profile.is_object()) throw AppError::message("profile JSON must be an object");
    return profile;
}

constexpr std::string_view kKeyCannotBeDecrypted = "Tidewell Provider API Key cannot be decrypted";

// The key in a key file's text, or why it can't be opened here. A problem of the program's own key file
// is the error: the key may open once that is mended.
struct OpenedKey {
    std::string key;
    std::optional<std::string> unopened;
};

OpenedKey open_profile_key(std::string_view text) {
    std::optional<std::string> blob = base64_decode(trim_unicode(text));
    if (!blob) return {{}, std::string(kKeyCannotBeDecrypted)};
    // Keys sealed by the tool itself (every one it writes on its own) or under another user's key can
    // only be typed in again.
    std::optional<std::string> key = platform::try_unprotect_user_data(*blob, {});
    if (!key) return {{}, std::string(kTidewellKeyNotDecryptableHere)};
    if (!is_valid_utf8(*key)) return {{}, std::string(kKeyCannotBeDecrypted)};
    return {std::move(*key), std::nullopt};
}

OpenedKey read_profile_key(const fs::path& profile_path) {
    fs::path key_path = profile_path;
    key_path.replace_extension(".key");
    // Anything at the key's name that is not a regular file means no key, and is never opened.
    if (!is_regular_file_at(key_path)) return {};
    return open_profile_key(read_text_within(key_path, kTidewellKeyBytesLimit, "profile key exceeds 64 KiB"));
}

// The id as given (or the file's stem), trimmed. An id we can't use is said as such, never as another
// id than the file's.
std::string profile_id(const Json& profile, const fs::path& path) {
    const std::string stem = text_or_empty(path.stem().native());
    const std::optional<std::string> member = string_member(profile, "id");
    if (!member && stem.empty() && !path.stem().empty()) throw AppError::message("profile file name is not valid UTF-8");
    const std::string given = member.value_or(stem);
    const std::string trimmed(trim_unicode(given));
    const std::string id = validate_provider_id(trimmed);
    if (id != trimmed)
        throw AppError::message("profile id " + json_compact(Json(trimmed)) +
                                " is not a valid provider id: only letters, digits, \".\", \"_\" and \"-\" are allowed");
    if (id != stem) throw AppError::message("profile id does not match its file name");
    return id;
}

struct ReadProfile {
    ProviderInput input;
    std::optional<std::string> key_unopened;  // why the key file could not be opened; the input has no key
};

// The provider input of one profile, or the error of the first check it fails.
ReadProfile read_profile(const fs::path& path) {
    const Json profile = read_profile_object(path);

    const std::string id = profile_id(profile, path);

    const std::string name(trim_unicode(string_member(profile, "name").value_or(id)));
    if (name.empty()) throw AppError::message("profile name is required");

    const std::string wire_api = string_member(profile, "wireApi").value_or(kDefaultWireApi);
    if (!parse_wire_api(wire_api)) throw AppError::message("unsupported wire API");

    OpenedKey key = read_profile_key(path);
    const std::string base_url = validate_provider_base_url(string_member(profile, "baseUrl").value_or(""));
    const std::string model = validate_model_name(string_member(profile, "model").value_or(kDefaultModel));
    const std::string effort =
        validate_reasoning_effort(string_member(profile, "reasoningEffort").value_or(kDefaultReasoningEffort));

    // Profiles carry no authentication choice of their own.
    return {{.id = id,
             .provider_name = name,
             .base_url = base_url,
             .model = model,
             .api_key = std::move(key.key),
             .wire_api = wire_api,
             .requires_openai_auth = true,
             .reasoning_effort = effort},
            std::move(key.unopened)};
}

}  // namespace

Json ProfileFailure::to_json() const { return Json{{"file", file}, {"reason", reason}}; }

Json KeylessProfile::to_json() const {
    return Json{{"file", file}, {"id", id}, {"providerName", provider_name}, {"reason", reason}};
}

fs::path locate_tidewell_profiles_dir(const std::optional<std::string>& given) {
    const fs::path base = given ? fs::path(*given) : default_profiles_base();
    for (const fs::path& candidate : {base, base / "data" / "profiles", base / "profiles"}) {
        if (holds_profiles(candidate)) return platform::final_path(candidate).value_or(candidate);
    }
    throw AppError::message(kTidewellProfilesNotFound);
}

TidewellProfiles read_tidewell_profiles(const fs::path& directory) {
    const std::vector<fs::path> paths = profile_paths(directory);
    if (paths.size() > kTidewellProfileLimit) throw AppError::message("Tidewell profile count exceeds 500");
    TidewellProfiles profiles;
    for (const fs::path& path : paths) {
        try {
            ReadProfile read = read_profile(path);
            if (read.key_unopened)
                profiles.keyless.push_back({text_or_empty(path.filename().native()), read.input.id,
                                            read.input.provider_name, std::move(*read.key_unopened)});
            profiles.providers.push_back(std::move(read.input));
        } catch (const AppError& error) {
            profiles.failures.push_back({text_or_empty(path.filename().native()), error.text()});
        }
    }
    return profiles;
}

std::vector<KeylessProfile> keys_to_type_again(const std::vector<KeylessProfile>& keyless,
                                               const std::vector<ProviderArrival>& arrivals,
                                               const std::vector<ProviderRecord>& library) {
    std::vector<KeylessProfile> missing;
    for (KeylessProfile profile : keyless) {
        const auto arrival = std::find_if(arrivals.begin(), arrivals.end(),
                                          [&](const ProviderArrival& each) { return each.incoming_id == profile.id; });
        if (arrival != arrivals.end()) profile.id = arrival->id;
        const auto saved = std::find_if(library.begin(), library.end(),
                                        [&](const ProviderRecord& record) { return record.id == profile.id; });
        if (saved == library.end() || !saved->has_api_key) missing.push_back(std::move(profile));
    }
    return missing;
}

std::vector<std::string> format_profile_failures(const std::vector<ProfileFailure>& failures, std::size_t limit) {
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < failures.size() && index < limit; ++index) {
        lines.push_back(json_compact(Json(failures[index].file)) + ": " + json_compact(Json(failures[index].reason)));
    }
    return lines;
}

std::string tidewell_refusals_text(std::string_view prefix, const std::vector<ProfileFailure>& failures) {
    constexpr std::size_t kNamed = 3;
    std::string text(prefix);
    const std::vector<std::string> lines = format_profile_failures(failures, kNamed);
    for (std::size_t index = 0; index < lines.size(); ++index) text += (index ? "; " : "") + lines[index];
    if (failures.size() > kNamed) text += "; and " + std::to_string(failures.size() - kNamed) + " more";
    return text;
}

}  // namespace hl
