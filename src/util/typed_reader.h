#pragma once
// Reading operation-input records by fixed rules: an object by key, an array by position, wrong JSON
// types refused with the reader's own texts ("invalid type: null, expected a string"), which reach the
// user unchanged as JSON errors.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/app_error.h"
#include "util/json.h"

namespace hl {

inline constexpr std::string_view kFewerElements = "fewer elements in array";

// "invalid type: <what value is>, expected <expected>".
AppError invalid_type(const Json& value, std::string_view expected);
// "invalid length <length>, expected <expected>".
AppError invalid_length(std::size_t length, std::string_view expected);

// A string or boolean field; any other JSON type is refused with `invalid_type`.
void read_text(const Json& value, std::string& field);
void read_flag(const Json& value, bool& field);

// The record under `key` of an operation's arguments, or the whole arguments when that key is absent.
const Json& wrapped_input(const Json& arguments, std::string_view key);

// An operation's argument fields, each read by its declared type from `record` (the arguments, or the
// record they wrap). A member of another JSON type fails naming the field ("configDir: invalid type:
// integer `5`, expected a string"); null counts as absent except where a type says otherwise.
std::string text_argument(const Json& record, std::string_view key);                      // "" when absent
std::optional<std::string> optional_text_argument(const Json& record, std::string_view key);
// Absent: nothing; null: present without a text; a text: that text.
std::optional<std::optional<std::string>> nullable_text_argument(const Json& record, std::string_view key);
bool flag_argument(const Json& record, std::string_view key);  // false when absent
std::optional<bool> optional_flag_argument(const Json& record, std::string_view key);
// Required ("missing field `sessionIds`"); every element a text ("sessionIds[1]: invalid type: ...").
std::vector<std::string> text_list_argument(const Json& record, std::string_view key);
// Required; a whole number that fits 64 bits.
long long integer_argument(const Json& record, std::string_view key);
// Uploaded bytes as sent, base64 text or an array, for the body to decode with its own messages.
Json bytes_argument(const Json& record, std::string_view key);  // required
std::optional<Json> optional_bytes_argument(const Json& record, std::string_view key);

// Fails unless the arguments hold only the `known` fields, or only `wrapped` (when given and present)
// whose record holds only those: a misspelt field is an error, not a default.
void refuse_unknown_arguments(const Json& arguments, std::optional<std::string_view> wrapped,
                              std::initializer_list<std::string_view> known);

// The JSON kinds a declared member of a record may hold, as bits.
enum JsonKind : unsigned {
    kJsonString = 1,
    kJsonBoolean = 2,
    kJsonNumber = 4,
    kJsonArray = 8,
    kJsonObject = 16,
    kJsonAnyKind = 31
};

// One member of a record as the declaration gives it: its key, its kinds and how a refusal says them.
struct DeclaredMember {
    std::string_view name;
    unsigned kinds;
    std::string_view expected;  // "a string", "a string or a sequence"
};

// The record an operation takes (the member `wrapped` of the arguments when present, else the
// arguments), member by member: one the declaration lacks fails naming it ("unknown field `apikey`,
// expected one of ..."), and one of another JSON kind fails naming it ("apiKey: invalid type: integer
// `5`, expected a string"); null reads as absent. With `has_reader`, a record that is no object (an
// array read by position, a text) is left to the record's reader, which refuses it in its own words.
void refuse_undeclared_members(const Json& arguments, std::optional<std::string_view> wrapped,
                               std::span<const DeclaredMember> members, bool has_reader);

template <std::size_t N>
std::optional<std::size_t> position_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

}  // namespace hl
