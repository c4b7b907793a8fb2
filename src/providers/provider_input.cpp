#include "providers/provider_input.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include <fmt/core.h>

#include "util/app_error.h"
#include "util/base64.h"

namespace hl {
namespace {

// A string as the typed reader quotes it: escapes for quote, backslash and control characters.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A double in plain decimal (never an exponent) with at least one fractional digit: 1 gives "1.0".
std::string plain_decimal(double value) {
    if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string sci(buffer.data(), end);
    bool negative = sci.front() == '-';
    if (negative) sci.erase(0, 1);
    std::size_t e = sci.find('e');
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // value = 0.d1d2d3... * 10^(exponent + 1)
    int point = exponent + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", plain_decimal(value.get<double>()));
        case Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unknown";
    }
}

AppError invalid_type(const Json& value, std::string_view expected) {
    return AppError::json(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

AppError invalid_length(std::size_t length, std::string_view expected) {
    return AppError::json(fmt::format("invalid length {}, expected {}", length, expected));
}

void read_text(const Json& value, std::string& field) {
    if (!value.is_string()) throw invalid_type(value, "a string");
    field = value.get<std::string>();
}

void read_flag(const Json& value, bool& field) {
    if (!value.is_boolean()) throw invalid_type(value, "a boolean");
    field = value.get<bool>();
}

constexpr std::string_view kFewerElements = "fewer elements in array";

// Fills the field at `position` of a ProviderInput; positions follow the declared order.
void read_provider_field(ProviderInput& input, std::size_t position, const Json& value) {
    switch (position) {
        case 0: read_text(value, input.id); break;
        case 1: read_text(value, input.provider_name); break;
        case 2: read_text(value, input.base_url); break;
        case 3: read_text(value, input.model); break;
        case 4: read_text(value, input.api_key); break;
        case 5: read_text(value, input.wire_api); break;
        case 6: read_flag(value, input.requires_openai_auth); break;
        case 7: read_text(value, input.reasoning_effort); break;
        case 8: read_flag(value, input.clear_api_key); break;
    }
}

constexpr std::array<std::string_view, 9> kProviderKeys = {
    "id", "providerName", "baseUrl", "model", "apiKey", "wireApi", "requiresOpenaiAuth", "reasoningEffort",
    "clearApiKey"};

constexpr std::array<std::string_view, 4> kPromptKeys = {"id", "title", "filename", "content"};

template <std::size_t N>
std::optional<std::size_t> position_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

}  // namespace

Json ProviderInput::to_json() const {
    return Json{{"id", id},
                {"providerName", provider_name},
                {"baseUrl", base_url},
                {"model", model},
                {"apiKey", api_key},
                {"wireApi", wire_api},
                {"requiresOpenaiAuth", requires_openai_auth},
                {"reasoningEffort", reasoning_effort},
                {"clearApiKey", clear_api_key}};
}

const Json& wrapped_input(const Json& arguments, std::string_view key) {
    if (arguments.is_object()) {
        auto found = arguments.find(key);
        if (found != arguments.end()) return *found;
    }
    return arguments;
}

ProviderInput deserialize_provider_input(const Json& value) {
    ProviderInput input;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto position = position_of(kProviderKeys, key)) read_provider_field(input, *position, member);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size() && i < kProviderKeys.size(); ++i)
            read_provider_field(input, i, value[i]);
        if (value.size() > kProviderKeys.size()) throw invalid_length(value.size(), kFewerElements);
    } else {
        throw invalid_type(value, "struct ProviderInput");
    }
    return input;
}

PromptInput deserialize_prompt_input(const Json& value) {
    PromptInput input;
    std::array<bool, 4> present{};
    auto field = [&](std::size_t position) -> std::string& {
        switch (position) {
            case 0: return input.id;
            case 1: return input.title;
            case 2: return input.filename;
            default: return input.content;
        }
    };
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (auto position = position_of(kPromptKeys, key)) {
                read_text(member, field(*position));
                present[*position] = true;
            }
        }
        for (std::size_t i = 1; i < kPromptKeys.size(); ++i)
            if (!present[i]) throw AppError::json(fmt::format("missing field `{}`", kPromptKeys[i]));
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < kPromptKeys.size(); ++i) {
            if (i >= value.size()) {
                if (i == 0) continue;
                throw invalid_length(i, "struct PromptInput with 4 elements");
            }
            read_text(value[i], field(i));
        }
        if (value.size() > kPromptKeys.size()) throw invalid_length(value.size(), kFewerElements);
    } else {
        throw invalid_type(value, "struct PromptInput");
    }
    return input;
}

std::string decode_uploaded_bytes(const Json& value, std::string_view encoding_error, std::string_view byte_error) {
    if (value.is_string()) {
        auto decoded = base64_decode(value.get_ref<const std::string&>());
        if (!decoded) throw app_error_message(encoding_error);
        return std::move(*decoded);
    }
    if (!value.is_array()) return {};
    std::string bytes;
    bytes.reserve(value.size());
    for (const Json& element : value) {
        bool is_byte = (element.is_number_unsigned() && element.get<std::uint64_t>() < 256) ||
                       (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
                        element.get<std::int64_t>() < 256);
        if (!is_byte) throw app_error_message(byte_error);
        bytes += static_cast<char>(element.get<std::int64_t>());
    }
    return bytes;
}

std::string decode_zip_bytes(const Json& arguments) {
    if (!arguments.is_object() || !arguments.contains("bytes")) return {};
    return decode_uploaded_bytes(arguments["bytes"], "invalid ZIP encoding", "invalid ZIP byte");
}

}  // namespace hl
