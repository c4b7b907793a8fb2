#pragma once
// Reading operation-input records by fixed rules: an object by key, an array by position, wrong JSON
// types refused with the reader's own texts ("invalid type: null, expected a string"), which reach the
// user unchanged as JSON errors.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

template <std::size_t N>
std::optional<std::size_t> position_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

}  // namespace hl
