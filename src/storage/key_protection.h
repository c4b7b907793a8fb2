#pragma once
// Provider API keys at rest: "dpapi:v1:" + base64 of the protected bytes.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

// Protects (or unprotects) bytes for the current user; "Windows DPAPI operation failed" on failure.
// With an entropy, it binds the bytes to it (callers for provider keys pass the application's).
std::string dpapi_transform(std::string_view bytes, bool protect, std::optional<std::string_view> entropy);

std::string protect_provider_key(std::string_view key);
std::string unprotect_provider_key(std::string_view stored);
// The same without the check that the result is text: a protected file's bytes (auth.json in a
// backup) are given back as they were, whatever they hold.
std::string unprotect_protected_bytes(std::string_view stored);

}  // namespace hl
