/*
 * Converts between WireApi and its two texts, "responses" and "chat", with a throwing form for
 * input that must name one.
 */
#include "providers/provider_record.h"

#include "util/app_error.h"

namespace hl {

std::optional<WireApi> parse_wire_api(std::string_view text) {
    if (text == "responses") return WireApi::Responses;
    if (text == "chat") return WireApi::Chat;
    return std::nullopt;
}

// Any value but Chat gives "responses", the value a record defaults to.
std::string_view wire_api_text(WireApi wire_api) { return wire_api == WireApi::Chat ? "chat" : "responses"; }

WireApi require_wire_api(std::string_view text) {
    if (std::optional<WireApi> wire_api = parse_wire_api(text)) return *wire_api;
    throw AppError::message("wire API must be responses or chat");
}

}  // namespace hl
