#include "util/typed_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/core.h>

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

}  // namespace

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

const Json& wrapped_input(const Json& arguments, std::string_view key) {
    if (arguments.is_object()) {
        auto found = arguments.find(key);
        if (found != arguments.end()) return *found;
    }
    return arguments;
}

}  // namespace hl
