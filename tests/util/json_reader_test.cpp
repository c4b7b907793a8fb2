/*
 * Pins the behaviour of the JSON text reader: the exact reason, line and column for each kind of
 * malformed input, a nesting limit, how numbers are typed, how strings and repeated keys are
 * decoded, and a member-filtering variant that must fail exactly like the full reader. A last test
 * covers stripping leading byte order marks.
 */
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "util/app_error.h"
#include "util/json_text.h"

namespace hl {
namespace {

TEST(JsonReader, ErrorTextsNameReasonLineAndColumn) {
    struct Case {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
        {"[\"\xC3\xA9\", x]", "expected value at line 1 column 7"},  // columns count characters
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tRue", "expected ident at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"-1e999", "number out of range at line 1 column 6"},
    };
    // Every failure must be of kind Json; the input is printed escaped so control bytes stay
    // visible.
    for (const auto& c : cases) EXPECT_APP_ERROR_KIND(parse_json_text(c.text), ErrorKind::Json, c.error) << ::testing::PrintToString(c.text);
}

TEST(JsonReader, NestingIsLimitedTo128Levels) {
    // Exactly 128 nested arrays parse; the 129th opening bracket, at column 129, is where the
    // limit trips.
    std::string deepest = std::string(128, '[') + std::string(128, ']');
    EXPECT_NO_THROW(parse_json_text(deepest));
    EXPECT_APP_ERROR_KIND(parse_json_text(std::string(129, '[') + std::string(129, ']')), ErrorKind::Json, "recursion limit exceeded at line 1 column 129");
    // Far deeper input must fail the same way rather than exhaust the stack.
    EXPECT_APP_ERROR_KIND(parse_json_text(std::string(1'000'000, '[')), ErrorKind::Json, "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, NumbersKeepIntegersWhereTheyFit) {
    // The first two values are the extreme uint64 and int64, one past each bound falls back to
    // double, and values written with a fraction, an exponent or as -0 are doubles even when
    // integral.
    Json value = parse_json_text(
        "[18446744073709551615, -9223372036854775808, 18446744073709551616, -9223372036854775809, 1.0, 1e2, -0,"
        " 2.5e-3, 1e-400]");
    EXPECT_TRUE(value[0].is_number_unsigned());
    EXPECT_EQ(value[0].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(value[1].is_number_integer() && !value[1].is_number_unsigned());
    EXPECT_EQ(value[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    for (int i : {2, 3, 4, 5, 6, 7, 8}) EXPECT_TRUE(value[i].is_number_float()) << i;
    EXPECT_EQ(value[2].get<double>(), 18446744073709551616.0);
    EXPECT_EQ(value[3].get<double>(), -9223372036854775809.0);
    EXPECT_EQ(value[5].get<double>(), 100.0);
    EXPECT_TRUE(std::signbit(value[6].get<double>()));
    EXPECT_EQ(value[7].get<double>(), 0.0025);
    // 1e-400 underflows to 0.0 without an error, unlike 1e999, which is out of range.
    EXPECT_EQ(value[8].get<double>(), 0.0);
}

TEST(JsonReader, StringsAndObjects) {
    Json value = parse_json_text(
        " {\"s\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xC3\xA9\", \"k\": 1, \"k\": 2, \"e\": {}, \"a\": []} ");
    // The surrogate pair is joined into one four-byte UTF-8 character, and the escaped slash
    // decodes to a plain slash.
    EXPECT_EQ(value["s"], "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(value["k"], 2);  // the last of repeated keys wins
    // Re-reading the compact output with the library's own parser and writing it again must give
    // the same text, so what this reader builds round-trips.
    EXPECT_EQ(json_compact(value), json_compact(Json::parse(json_compact(value))));
    // Tab, CR and LF all count as whitespace around a value.
    EXPECT_EQ(parse_json_text("\t\r\nnull\n"), nullptr);
}

// Only the named members of a top-level object are kept; the rest is read and refused exactly as
// parse_json_text reads it.
TEST(JsonReader, MembersKeepsOnlyTheNamedTopLevelMembers) {
    // Only top-level "a" and "c" are wanted; the nested "a" and "c" inside b must not be pulled
    // up.
    const std::array<std::string_view, 2> kept = {"a", "c"};
    const std::string_view texts[] = {
        R"({"a": 1, "b": {"a": [1, {"c": 2}]}, "c": {"b": [3], "a": "x"}, "d": [[], {}]})",
        R"({"a": 1, "a": [2], "b": 3})",
        R"([{"a": 1, "b": 2}])",
        R"("a")",
    };
    for (std::string_view text : texts) {
        Json whole = parse_json_text(text);
        Json expected = whole;
        // For an object the expected value is the full parse cut down to the kept keys, so a
        // repeated "a" keeps its last value; an array or string at the top comes back whole.
        if (whole.is_object()) {
            expected = Json::object();
            for (std::string_view key : kept)
                if (whole.contains(key)) expected[std::string(key)] = whole[std::string(key)];
        }
        EXPECT_EQ(parse_json_members(text, kept), expected) << text;
    }
    // Each bad text breaks only inside a member that is not kept, or at the missing closing brace,
    // so the filter must still read the skipped parts fully.
    for (std::string_view bad : {R"({"a": 1, "b": [1 2]})", R"({"b": {"x": "\udc00"}, "a": 1})", R"({"b": [1], "a": 1)"}) {
        std::string error;
        try {
            // The reference text comes from the full reader, so both must agree on reason, line
            // and column.
            parse_json_text(bad);
        } catch (const AppError& failure) {
            error = failure.text();
        }
        ASSERT_FALSE(error.empty()) << bad;
        EXPECT_APP_ERROR_KIND(parse_json_members(bad, kept), ErrorKind::Json, error) << bad;
    }
}

TEST(SkipByteOrderMarks, SkipsEveryLeadingMarkOnly) {
    // All leading marks go, but one after the content stays.
    EXPECT_EQ(skip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
    // A cut-off two-byte prefix is not a mark and is left in place.
    EXPECT_EQ(skip_byte_order_marks("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace hl
