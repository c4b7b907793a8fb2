#pragma once
// Checks and decoders of TOML numbers and dates, shared by the parser and the readers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace hl::toml {

enum class NumberClass { Integer, Float, OutOfRange, Invalid };

// The kind of a number token (sign, prefix, digits, underscores, fraction, exponent, inf, nan).
NumberClass classify_number(std::string_view token);
// The value of an integer token that classify_number accepted.
std::optional<std::int64_t> integer_value(std::string_view token);
// The value of a float token that classify_number accepted.
std::optional<double> float_value(std::string_view token);

int days_in_month(int year, int month);

}  // namespace hl::toml
