#include "storage/key_protection.h"

#include "platform/user_data_protection.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "platform/files.h"
#include "util/utf8.h"

namespace hl {

namespace {

// Binds provider keys to this program; it never changes, or keys saved before could not be read.
constexpr std::string_view kApplicationEntropy = "Harborlite provider key v1";
static_assert(kApplicationEntropy.size() == 26);

constexpr std::string_view kStoredPrefix = "dpapi:v1:";
constexpr std::string_view kOlderStoredPrefix = "dpapi:";

AppError undecryptable_key() { return AppError::message("saved Provider API Key cannot be decrypted"); }

}  // namespace

std::string dpapi_transform(std::string_view bytes, bool protect, std::optional<std::string_view> entropy) {
    const std::string_view associated_data = entropy.value_or(std::string_view{});
    try {
        return protect ? platform::protect_user_data(bytes, associated_data)
                       : platform::unprotect_user_data(bytes, associated_data);
    } catch (const AppError&) {
        // The cause is not shown, as the system's protection never reports one.
        throw AppError::message("Windows DPAPI operation failed");
    }
}

std::string protect_provider_key(std::string_view key) {
    if (key.empty()) return {};
    return std::string(kStoredPrefix) + base64_encode(dpapi_transform(key, true, kApplicationEntropy));
}

std::string unprotect_provider_key(std::string_view stored) {
    std::string key = unprotect_protected_bytes(stored);
    if (!is_valid_utf8(key)) throw undecryptable_key();
    return key;
}

std::string unprotect_protected_bytes(std::string_view stored) {
    if (stored.empty()) return {};
    std::string_view payload;
    if (stored.starts_with(kStoredPrefix)) {
        payload = stored.substr(kStoredPrefix.size());
    } else if (stored.starts_with(kOlderStoredPrefix)) {
        payload = stored.substr(kOlderStoredPrefix.size());
    } else {
        return std::string(stored);
    }
    std::optional<std::string> blob = base64_decode(payload);
    if (!blob) throw undecryptable_key();
    return dpapi_transform(*blob, false, kApplicationEntropy);
}

}  // namespace hl
