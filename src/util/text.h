#pragma once
// Small text helpers shared by the operations.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

// Trims Unicode White_Space at both ends (input is UTF-8).
std::string_view trim_unicode(std::string_view text);
bool is_blank(std::string_view text);
std::string ascii_lower(std::string_view text);

// Lower-case ASCII identifier from free text; `fallback` when nothing is left.
std::string slugify(std::string_view text, std::string_view fallback);

// Current UTC time, e.g. 2026-12-12T20:30:41.123456Z.
std::string now_rfc3339();
// The same with `digits` (0 to 9) fractional digits.
std::string now_rfc3339_with_digits(int digits);

// The current time in the machine's time zone, to the microsecond, for names that sort by time.
struct LocalTime {
    std::tm fields;
    long long micros;  // 0 to 999999
};
LocalTime local_time_now();

// Bytes as text when they are valid UTF-8.
std::optional<std::string> utf8_or_none(std::string_view bytes);

}  // namespace hl
