/*
 * Reads operation arguments out of JSON records, with fixed error texts. Each *_argument function
 * looks its key up through `argument`, where absent and null read alike, then checks the JSON
 * type. Failures are wrapped as "key: message" by field_error, and invalid_type describes the
 * offending value with describe, quoted and plain_decimal. refuse_unknown_arguments and
 * refuse_undeclared_members check a record's keys, and the latter also checks declared kinds. Both
 * first step into the wrapped member when it is present, which is the same record wrapped_input
 * hands to the readers. Every error is an AppError::json, and the readers and refusers throw it.
 */
#include "util/typed_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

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
    // A NaN is the only value unequal to itself; the two infinities are told apart by sign.
    if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
    std::array<char, 64> buffer{};
    // Shortest round-trip scientific form, for example 1234.5 gives "1.2345e+03". Sixty-four
    // characters hold any double in this form.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string sci(buffer.data(), end);
    bool negative = sci.front() == '-';
    if (negative) sci.erase(0, 1);
    std::size_t e = sci.find('e');
    // From "1.2345e+03" this takes exponent 3 and digits "12345", so the decimal point falls after
    // 3 + 1 = 4 digits.
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // value = 0.d1d2d3... * 10^(exponent + 1)
    int point = exponent + 1;
    std::string out;
    // A point at or before the first digit pads with zeros: 0.00123 is "1.23e-03", point -2,
    // giving "0." + "00" + "123".
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    // The sign removed earlier comes back, so -0.0 ("-0e+00") prints as "-0.0".
    return negative ? "-" + out : out;
}

// Arrays and objects are named only by kind, without contents. Types outside the listed cases read
// "unknown".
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

// Produces, for example, "invalid type: integer `5`, expected a string".
AppError invalid_type(const Json& value, std::string_view expected) {
    return AppError::json(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

AppError invalid_length(std::size_t length, std::string_view expected) {
    return AppError::json(fmt::format("invalid length {}, expected {}", length, expected));
}

void read_text(const Json& value, std::string& field) {
    // The check comes before the assignment, so a refused value leaves `field` unchanged.
    if (!value.is_string()) throw invalid_type(value, "a string");
    field = value.get<std::string>();
}

void read_flag(const Json& value, bool& field) {
    // As in read_text, `field` keeps its old value when the type is wrong.
    if (!value.is_boolean()) throw invalid_type(value, "a boolean");
    field = value.get<bool>();
}

namespace {

// The argument named `key`, null when it is absent: absent and null read alike unless a type says not.
const Json& argument(const Json& record, std::string_view key) {
    // A single static null lets the function return a reference in every case. A record that is
    // not an object reads every key as absent.
    static const Json kNull;
    if (!record.is_object()) return kNull;
    const auto found = record.find(key);
    return found == record.end() ? kNull : *found;
}

AppError field_error(std::string_view key, const AppError& error) {
    // Prefixes the key, as in "configDir: invalid type: ...". Indexed names such as
    // "sessionIds[1]" come through the same path.
    return AppError::json(std::string(key) + ": " + error.text());
}

AppError missing_field(std::string_view key) { return AppError::json(fmt::format("missing field `{}`", key)); }

}  // namespace

std::string text_argument(const Json& record, std::string_view key) {
    // An absent or null member gives "", but a member of another type still throws.
    return optional_text_argument(record, key).value_or("");
}

std::optional<std::string> optional_text_argument(const Json& record, std::string_view key) {
    const Json& value = argument(record, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throw field_error(key, invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::optional<std::optional<std::string>> nullable_text_argument(const Json& record, std::string_view key) {
    // Uses contains rather than `argument`, so null and absence differ: {} gives nothing,
    // {"k":null} gives a present empty value, and {"k":"a"} gives "a".
    if (!record.is_object() || !record.contains(key)) return std::nullopt;
    return std::optional<std::optional<std::string>>(optional_text_argument(record, key));
}

// False when the member is absent or null; a non-boolean throws.
bool flag_argument(const Json& record, std::string_view key) { return optional_flag_argument(record, key).value_or(false); }

std::optional<bool> optional_flag_argument(const Json& record, std::string_view key) {
    const Json& value = argument(record, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_boolean()) throw field_error(key, invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::vector<std::string> text_list_argument(const Json& record, std::string_view key) {
    const Json& value = argument(record, key);
    // Null counts as missing here as well: {"ids":null} fails with "missing field `ids`".
    if (value.is_null()) throw missing_field(key);
    if (!value.is_array()) throw field_error(key, invalid_type(value, "a sequence of strings"));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Elements are checked in order and the first bad index is named, for example "ids[1]:
        // invalid type: integer `5`, expected a string".
        if (!value[i].is_string()) throw field_error(fmt::format("{}[{}]", key, i), invalid_type(value[i], "a string"));
        texts.push_back(value[i].get<std::string>());
    }
    return texts;
}

long long integer_argument(const Json& record, std::string_view key) {
    const Json& value = argument(record, key);
    if (value.is_null()) throw missing_field(key);
    // Unsigned values above INT64_MAX, such as 9223372036854775808, get an "invalid value" message
    // of their own. Floats such as 5.0 fall to the type check.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw field_error(key, AppError::json(fmt::format("invalid value: integer `{}`, expected a 64-bit integer",
                                                          value.get<std::uint64_t>())));
    if (!value.is_number_integer()) throw field_error(key, invalid_type(value, "a 64-bit integer"));
    return value.get<long long>();
}

Json bytes_argument(const Json& record, std::string_view key) {
    // Absent and null both fail as a missing field.
    std::optional<Json> bytes = optional_bytes_argument(record, key);
    if (!bytes) throw missing_field(key);
    return std::move(*bytes);
}

std::optional<Json> optional_bytes_argument(const Json& record, std::string_view key) {
    const Json& value = argument(record, key);
    if (value.is_null()) return std::nullopt;
    // Only the shape is checked here. decode_uploaded_bytes validates the content later with the
    // caller's own messages.
    if (!value.is_string() && !value.is_array())
        throw field_error(key, invalid_type(value, "base64 text or a sequence of bytes"));
    return value;
}

namespace {

template <typename Names>
AppError unknown_field(std::string_view key, const Names& names) {
    // Builds "`a`, `b`". One name gives "expected `a`", several give "expected one of `a`, `b`",
    // and none gives "there are no fields".
    std::string expected;
    std::size_t count = 0;
    for (std::string_view name : names) {
        expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
        ++count;
    }
    return AppError::json(count == 0 ? fmt::format("unknown field `{}`, there are no fields", key)
                                     : fmt::format("unknown field `{}`, expected {}{}", key, count == 1 ? "" : "one of ",
                                                   expected));
}

void refuse_others(const Json& record, std::string_view what, std::initializer_list<std::string_view> names) {
    // A null record means no arguments and passes. A non-object fails naming `what`, and the first
    // key not in `names` fails naming the allowed set.
    if (record.is_null()) return;
    if (!record.is_object()) throw field_error(what, invalid_type(record, "a map"));
    for (const auto& [key, value] : record.items())
        if (std::find(names.begin(), names.end(), key) == names.end()) throw unknown_field(key, names);
}

bool holds_kind(const Json& value, unsigned kinds) {
    // All three number types map to kJsonNumber. Any other type, such as null, passes only when
    // every kind bit is set (31). Kinds kJsonString | kJsonArray = 9 accept "x" or [1].
    switch (value.type()) {
        case Json::value_t::string: return kinds & kJsonString;
        case Json::value_t::boolean: return kinds & kJsonBoolean;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return kinds & kJsonNumber;
        case Json::value_t::array: return kinds & kJsonArray;
        case Json::value_t::object: return kinds & kJsonObject;
        default: return kinds == kJsonAnyKind;
    }
}

}  // namespace

void refuse_unknown_arguments(const Json& arguments, std::optional<std::string_view> wrapped,
                              std::initializer_list<std::string_view> known) {
    // When the wrapped key is present, the top level may hold only that key, so
    // {"input":{...},"x":1} fails on "x". The wrapped record is then checked against `known`.
    if (wrapped && arguments.is_object() && arguments.contains(*wrapped)) {
        refuse_others(arguments, "arguments", {*wrapped});
        refuse_others(arguments.at(*wrapped), *wrapped, known);
        return;
    }
    refuse_others(arguments, "arguments", known);
}

void refuse_undeclared_members(const Json& arguments, std::optional<std::string_view> wrapped,
                               std::span<const DeclaredMember> members, bool has_reader) {
    // `record` and `what` start at the whole arguments and are redirected only when the wrapped
    // member is present.
    const Json* record = &arguments;
    std::string_view what = "arguments";
    if (wrapped && arguments.is_object() && arguments.contains(*wrapped)) {
        refuse_others(arguments, "arguments", {*wrapped});
        record = &arguments.at(*wrapped);
        what = *wrapped;
    }
    // A null record passes. With a reader, any non-object is left for that reader to refuse.
    if (record->is_null() || (has_reader && !record->is_object())) return;
    if (!record->is_object()) throw field_error(what, invalid_type(*record, "a map"));
    for (const auto& item : record->items()) {
        const std::string& key = item.key();
        const Json& value = item.value();
        // Each key is found by a linear search through the declared members; an undeclared key
        // fails listing every declared name.
        const auto declared = std::find_if(members.begin(), members.end(),
                                           [&key](const DeclaredMember& member) { return member.name == key; });
        if (declared == members.end()) {
            std::vector<std::string_view> names;
            for (const DeclaredMember& member : members) names.push_back(member.name);
            throw unknown_field(key, names);
        }
        // A null member passes whatever kinds are declared; any other value must match one of its
        // member's kind bits.
        if (!value.is_null() && !holds_kind(value, declared->kinds))
            throw field_error(key, invalid_type(value, declared->expected));
    }
}

const Json& wrapped_input(const Json& arguments, std::string_view key) {
    // When the key is present, its value is returned even if it is null. Arguments that are not
    // objects are returned unchanged.
    if (arguments.is_object()) {
        auto found = arguments.find(key);
        if (found != arguments.end()) return *found;
    }
    return arguments;
}

}  // namespace hl
