#include "util/json_text.h"

#include "util/app_error.h"
#include "util/files.h"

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

void write_json_atomic(const std::filesystem::path& target, const Json& value) {
    write_file_atomic(target, json_pretty(value) + "\n");
}

Json read_json_strict(const std::filesystem::path& path, Json fallback) {
    std::optional<std::string> bytes = read_file_if_exists(path);
    if (!bytes) return fallback;
    if (!is_valid_utf8(*bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
    try {
        return parse_json_text(skip_byte_order_marks(*bytes));
    } catch (const AppError& error) {
        throw AppError::message("refusing to overwrite invalid JSON file " + path.string() + ": " + error.text());
    }
}

Json read_json_or_default(const std::filesystem::path& path, Json fallback) {
    try {
        std::optional<std::string> bytes = read_file_if_exists(path);
        if (!bytes || !is_valid_utf8(*bytes)) return fallback;
        return parse_json_text(skip_byte_order_marks(*bytes));
    } catch (const AppError&) {
        return fallback;
    }
}

// The value type already keeps object members in byte order of their keys, so a copy is canonical.
Json canonical_json(const Json& value) { return value; }

std::optional<std::string> json_string_field(const Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto member = value.find(key);
    if (member == value.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

std::string auth_json_with_api_key(std::string_view api_key) {
    Json auth = Json::object();
    auth["OPENAI_API_KEY"] = std::string(api_key);
    // Keys reach here from UTF-8 text; a stray invalid byte is replaced rather than failing the switch.
    return auth.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace hl
