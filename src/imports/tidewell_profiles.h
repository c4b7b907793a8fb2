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

struct TidewellProfiles {
    std::vector<ProviderInput> providers;  // the valid profiles, in path order
    std::vector<ProfileFailure> failures;  // the others, in the same order
};

// The profiles directory: the `given` path (taken as it is), else the tool's default folder under
// APPDATA or, without it, under the XDG data directory; the first of the base, base/data/profiles and
// base/profiles that holds a ".json" entry, made canonical when possible.
std::filesystem::path locate_tidewell_profiles_dir(const std::optional<std::string>& given);

// Every ".json" entry of `directory`, checked one by one; a bad profile becomes a failure, never an
// error. Errors: the listing's Io error, "Tidewell profile count exceeds 500".
TidewellProfiles read_tidewell_profiles(const std::filesystem::path& directory);

// A key file whose blob this machine can't open at all.
inline constexpr std::string_view kTidewellKeyNotDecryptableHere =
    "Tidewell Provider API Key can't be decrypted on this machine; enter the key again in Harborlite";

// The API key in a key file's text: base64 of bytes protected for this user without entropy.
std::string decrypt_tidewell_profile_key(std::string_view text);

// Up to `limit` lines, each the failure's file and reason as JSON strings joined by ": ".
std::vector<std::string> format_profile_failures(const std::vector<ProfileFailure>& failures, std::size_t limit);

}  // namespace hl
