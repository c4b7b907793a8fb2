#pragma once
// Provider API keys at rest: kProtectedKeyPrefix + base64 of the protected bytes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/user_data_protection.h"

namespace hl {

struct AppPaths;

// The stored forms keep the name of the Windows key protection they were first written with: saved
// keys and backups carry them, so they stay as stored. The prefix of a protected key (readers also
// take the older "dpapi:"), and the name of a protected file's copy in a backup ("auth.json.dpapi").
inline constexpr std::string_view kProtectedKeyPrefix = "dpapi:v1:";
inline std::string protected_file_name(std::string_view name) { return std::string(name) + ".dpapi"; }

// Seals (or opens) bytes with AES-256-GCM under the key file. With an entropy, it binds the bytes to it
// (callers for provider keys pass the application's). Failures say what failed and name the key file.
std::string aes_gcm_transform(std::string_view bytes, bool protect, std::optional<std::string_view> entropy);

// "API key cannot be protected: {}" with the reason when it fails.
std::string protect_provider_key(std::string_view key);
// "saved Provider API Key cannot be decrypted" (with ": " and the reason when the key file is the cause).
std::string unprotect_provider_key(std::string_view stored);
// The same without the check that the result is text: a protected file's bytes (auth.json in a
// backup) are given back as they were, whatever they hold.
std::string unprotect_protected_bytes(std::string_view stored);

// One operation's use of the key file: it is read once, and a missing key file is replaced by a new
// key only while nothing protected is stored in the providers table or in a backup. Keys sealed under
// two different key files could never all be read again.
class KeyFileScope {
public:
    explicit KeyFileScope(const AppPaths& paths);

private:
    platform::KeyFileSession session_;
};

// Refuses ("the key file {} is missing, ...: put it back, ...") while protected values are stored.
void refuse_new_key_while_protected_values_exist(const AppPaths& paths, const std::filesystem::path& key_file);

// The key file as the start-up diagnostics report it: ok with its path, or not ok with the reason.
struct KeyFileCheck {
    bool ok = false;
    std::string message;
};
KeyFileCheck check_key_file(const AppPaths& paths);

}  // namespace hl
