#pragma once
// Bytes uploaded from the page: a standard base64 string, or an array of integers 0 to 255.

#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

// What one upload, import or single save may bring: 20 MiB.
inline constexpr std::size_t kUploadLimit = 20 * 1024 * 1024;

// Any other value gives no bytes. A bad string fails with `encoding_error`, the first bad element with
// `byte_error` (both plain messages).
std::string decode_uploaded_bytes(const Json& value, std::string_view encoding_error, std::string_view byte_error);

}  // namespace hl
