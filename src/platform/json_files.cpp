/*
 * Reads and writes JSON documents on disk. Each reader goes through read_file_if_exists, a UTF-8
 * check and skip_byte_order_marks before parsing. The strict reader throws on bad bytes or bad
 * JSON. The two lenient readers share read_or_default, which turns any AppError into the fallback.
 */
#include "platform/json_files.h"

#include "platform/files.h"
#include "util/app_error.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace hl {

void write_json_atomic(const std::filesystem::path& target, const Json& value) {
    write_file_atomic(target, json_pretty(value) + "\n");
}

Json read_json_strict(const std::filesystem::path& path, Json fallback) {
    std::optional<std::string> bytes = read_file_if_exists(path);
    // Only a missing file yields the fallback here; non-UTF-8 bytes or a parse error throw.
    if (!bytes) return fallback;
    if (!is_valid_utf8(*bytes)) throw not_utf8_error(path);
    try {
        return parse_json_text(skip_byte_order_marks(*bytes));
    } catch (const AppError& error) {
        throw AppError::message("refusing to overwrite invalid JSON file " + path.string() + ": " + error.text());
    }
}

namespace {

template <class Parse>
Json read_or_default(const std::filesystem::path& path, Json fallback, Parse parse) {
    // The read sits inside the try as well, so an unreadable file falls back too, not only a bad
    // parse.
    try {
        std::optional<std::string> bytes = read_file_if_exists(path);
        if (!bytes || !is_valid_utf8(*bytes)) return fallback;
        return parse(skip_byte_order_marks(*bytes));
    } catch (const AppError&) {
        return fallback;
    }
}

}  // namespace

Json read_json_or_default(const std::filesystem::path& path, Json fallback) {
    return read_or_default(path, std::move(fallback), [](std::string_view text) { return parse_json_text(text); });
}

Json read_json_members_or_default(const std::filesystem::path& path, std::span<const std::string_view> members,
                                  Json fallback) {
    return read_or_default(path, std::move(fallback),
                           [&](std::string_view text) { return parse_json_members(text, members); });
}

}  // namespace hl
