#include "util/json_text.h"

#include "util/app_error.h"

namespace hl {

namespace {

// nlohmann writes the program's escapes when asked not to escape non-ASCII: \b \t \n \f \r, \u00xx in
// lowercase for the other control characters, and "/" and U+007F as they are.
std::string dump(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        throw AppError::json("string is not valid UTF-8");
    }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string json_pretty(const Json& value) { return dump(value, 2); }

std::string json_compact(const Json& value) { return dump(value, -1); }

std::string_view skip_byte_order_marks(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// The value type already keeps object members in byte order of their keys, so a copy is canonical.
std::string auth_json_with_api_key(std::string_view api_key) {
    Json auth = Json::object();
    auth["OPENAI_API_KEY"] = std::string(api_key);
    // Keys reach here from UTF-8 text; a stray invalid byte is replaced rather than failing the switch.
    return auth.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace hl
