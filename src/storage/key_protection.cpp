#include "storage/key_protection.h"

#include <algorithm>

#include <fmt/core.h>

#include <system_error>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/provider_table.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "platform/directory_listing.h"
#include "platform/files.h"
#include "util/utf8.h"

namespace hl {

namespace {

// Binds provider keys to this program; it never changes, or keys saved before could not be read.
constexpr std::string_view kApplicationEntropy = "Harborlite provider key v1";
static_assert(kApplicationEntropy.size() == 26);

constexpr std::string_view kOlderStoredPrefix = "dpapi:";
constexpr std::string_view kUndecryptable = "saved Provider API Key cannot be decrypted";

AppError undecryptable_key() { return AppError::message(kUndecryptable); }

struct ProtectedValues {
    long long keys = 0;
    long long backups = 0;
};

ProtectedValues count_protected_values(const AppPaths& paths) {
    ProtectedValues found;
    if (is_regular_file_at(paths.db_path)) {
        SQLite::Database db = open_app_db(paths);
        found.keys = count_protected_provider_keys(db);
    }
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(paths.backups_dir)) {
        if (exists_at(entry.path / protected_file_name("auth.json"))) ++found.backups;
    }
    return found;
}

// A key file that opens none of the stored values is not the one they were sealed with (a ~/.config
// restored from another machine): sealing more under it would leave two keys, neither opening all.
// The first value that opens settles it: as a rule one row and one cipher run, however large the library.
void refuse_key_that_opens_nothing_stored(const AppPaths& paths, const fs::path& key_file) {
    std::size_t tried = 0;
    const auto opens = [&tried](const std::string& value) {
        ++tried;
        try {
            (void)unprotect_protected_bytes(value);
            return true;
        } catch (const AppError&) {
            return false;
        }
    };
    if (is_regular_file_at(paths.db_path)) {
        SQLite::Database db = open_app_db(paths);
        if (find_protected_provider_key(db, opens)) return;
    }
    // Oldest first, so a backup being written (no copy yet) comes last and every call is made alike.
    std::vector<platform::DirectoryEntry> backups = platform::list_directory_if_readable(paths.backups_dir);
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    for (const platform::DirectoryEntry& entry : backups) {
        std::optional<std::string> text;
        try {
            text = read_file_if_exists(entry.path / "auth.json.dpapi");
        } catch (const AppError&) {
        }
        if (text && opens(*text)) return;
    }
    if (tried == 0) return;
    throw AppError::message(fmt::format(
        "the key file {} opens none of the {} protected values stored (saved API keys and backups of auth.json): "
        "put back the key file they were protected with, or delete those keys and backups before new ones are protected",
        key_file.string(), tried));
}

}  // namespace

std::string aes_gcm_transform(std::string_view bytes, bool protect, std::optional<std::string_view> entropy) {
    const std::string_view associated_data = entropy.value_or(std::string_view{});
    return protect ? platform::protect_user_data(bytes, associated_data)
                   : platform::unprotect_user_data(bytes, associated_data);
}

std::string protect_provider_key(std::string_view key) {
    if (key.empty()) return {};
    try {
        return std::string(kProtectedKeyPrefix) + base64_encode(aes_gcm_transform(key, true, kApplicationEntropy));
    } catch (const AppError& error) {
        throw AppError::message("API key cannot be protected: " + error.text());
    }
}

std::string unprotect_provider_key(std::string_view stored) {
    std::string key = unprotect_protected_bytes(stored);
    if (!is_valid_utf8(key)) throw undecryptable_key();
    return key;
}

std::string unprotect_protected_bytes(std::string_view stored) {
    if (stored.empty()) return {};
    std::string_view payload;
    if (stored.starts_with(kProtectedKeyPrefix)) {
        payload = stored.substr(kProtectedKeyPrefix.size());
    } else if (stored.starts_with(kOlderStoredPrefix)) {
        payload = stored.substr(kOlderStoredPrefix.size());
    } else {
        return std::string(stored);
    }
    std::optional<std::string> blob = base64_decode(payload);
    if (!blob) throw undecryptable_key();
    // Bytes, not text: a backed-up auth.json comes back as it was; keys are checked by their caller.
    try {
        return aes_gcm_transform(*blob, false, kApplicationEntropy);
    } catch (const AppError& error) {
        throw AppError::message(std::string(kUndecryptable) + ": " + error.text());
    }
}

void refuse_new_key_while_protected_values_exist(const AppPaths& paths, const fs::path& key_file) {
    const ProtectedValues found = count_protected_values(paths);
    if (found.keys == 0 && found.backups == 0) return;
    throw AppError::message(fmt::format(
        "the key file {} is missing, but {} saved API keys and {} backups of auth.json are protected with it: "
        "put the key file back, or delete those keys and backups before new ones are protected",
        key_file.string(), found.keys, found.backups));
}

KeyFileScope::KeyFileScope(const AppPaths& paths)
    : session_([&paths](const fs::path& key_file) { refuse_new_key_while_protected_values_exist(paths, key_file); },
               [&paths](const fs::path& key_file) { refuse_key_that_opens_nothing_stored(paths, key_file); }) {}

KeyFileCheck check_key_file(const AppPaths& paths) {
    const platform::KeyFileReport report = platform::inspect_key_file();
    if (!report.problem) return {true, report.path.string()};
    if (report.missing) {
        try {
            refuse_new_key_while_protected_values_exist(paths, report.path);
        } catch (const AppError& error) {
            return {false, error.text()};
        }
        return {true, report.path.string() + " (made when a key is first saved)"};
    }
    return {false, *report.problem};
}

}  // namespace hl
