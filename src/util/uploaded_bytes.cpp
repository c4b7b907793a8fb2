/*
 * Turns an uploaded JSON value into raw bytes held in a std::string. A string goes through
 * base64_decode and an array is checked element by element, while any other value yields an empty
 * string. Failures throw AppError::message with the texts the caller passes in.
 */
#include "util/uploaded_bytes.h"

#include <cstdint>

#include "util/app_error.h"
#include "util/base64.h"

namespace hl {

std::string decode_uploaded_bytes(const Json& value, std::string_view encoding_error, std::string_view byte_error) {
    if (value.is_string()) {
        auto decoded = base64_decode(value.get_ref<const std::string&>());
        if (!decoded) throw AppError::message(encoding_error);
        return std::move(*decoded);
    }
    if (!value.is_array()) return {};
    std::string bytes;
    // One byte per element, so the size is known in advance.
    bytes.reserve(value.size());
    for (const Json& element : value) {
        // Each element must be an integer from 0 to 255, signed or unsigned. For example, 255
        // passes, while 256, -1, 1.0 or "1" throw byte_error at the first bad element.
        bool is_byte = (element.is_number_unsigned() && element.get<std::uint64_t>() < 256) ||
                       (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
                        element.get<std::int64_t>() < 256);
        if (!is_byte) throw AppError::message(byte_error);
        bytes += static_cast<char>(element.get<std::int64_t>());
    }
    return bytes;
}

}  // namespace hl
