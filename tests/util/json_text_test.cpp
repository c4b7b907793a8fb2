/*
 * Checks the JSON writers: the two-space pretty form, the compact form used as canonical text for
 * digests, string escaping and number output, and the piecewise writers that must match the
 * whole-text ones. It also covers atomic JSON file writes, the auth file text, string member
 * lookup, and the strict and lenient file readers, which differ in which failures fall back to a
 * default.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "support/temp_dir.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "platform/files.h"
#include "util/json_text.h"
#include "platform/json_files.h"
#include "util/json_fields.h"

namespace hl {
namespace {

using test::TempDir;

TEST(JsonForms, PrettyFormIndentsTwoSpacesAndKeepsEmptyContainersShort) {
    // Keys come out sorted, a, e, k, n, whatever order they were parsed in, and an empty object or
    // array stays on one line.
    Json value = Json::parse(R"({"k":[1,2],"e":{},"a":[],"n":{"x":null}})");
    EXPECT_EQ(json_pretty(value),
              "{\n  \"a\": [],\n  \"e\": {},\n  \"k\": [\n    1,\n    2\n  ],\n  \"n\": {\n    \"x\": null\n  }\n}");
    EXPECT_EQ(json_pretty(Json::object()), "{}");
    // A scalar is written bare, with no line feed added.
    EXPECT_EQ(json_pretty(Json("s")), "\"s\"");
}

TEST(JsonForms, StringEscapesAreExactlyTheFixedSet) {
    // Quote and backslash are escaped, the slash is not, and the five control characters that have
    // short escapes use them.
    EXPECT_EQ(json_compact(Json("\"\\/\b\t\n\f\r")), R"("\"\\/\b\t\n\f\r")");
    EXPECT_EQ(json_compact(Json(std::string("\x00\x1b\x1f", 3))), R"("\u0000\u001b\u001f")");
    // U+007F and everything above it stay as they are, in UTF-8.
    EXPECT_EQ(json_compact(Json("\x7f caf\xC3\xA9 \xF0\x9F\x98\x80")), "\"\x7f caf\xC3\xA9 \xF0\x9F\x98\x80\"");
}

TEST(JsonForms, Numbers) {
    // Extreme 64-bit integers print exactly, and 0.1 prints in its shortest form rather than with
    // every digit.
    EXPECT_EQ(json_compact(Json::array({-5, std::numeric_limits<std::uint64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min(), 1.5, 0.1})),
              "[-5,18446744073709551615,-9223372036854775808,1.5,0.1]");
    // NaN and infinity have no JSON form and are written as null instead of failing.
    EXPECT_EQ(json_compact(Json(std::nan(""))), "null");
    EXPECT_EQ(json_compact(Json(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonForms, InvalidUtf8CannotBeSerialised) {
    // Invalid UTF-8 inside a string makes serialising fail as a Json error, whatever its text.
    EXPECT_APP_ERROR_KIND(json_compact(Json("\xC3\x28")), ErrorKind::Json, ::testing::_);
}

// The canonical text a manifest's digest is taken over is the compact text: members come out by key.
TEST(CanonicalJson, CompactTextOfKeySortedValue) {
    // Keys are written in order at every depth, including in objects inside the array.
    Json value = {{"b", Json::array({1, {{"d", "x\ny"}, {"c", true}}})}, {"a", nullptr}};
    EXPECT_EQ(json_compact(value), R"({"a":null,"b":[1,{"c":true,"d":"x\ny"}]})");
    // Keys order by bytes: upper case before lower case, shorter prefix first.
    EXPECT_EQ(json_compact(Json{{"b", 1}, {"B", 2}, {"ba", 3}, {"\xC3\xA9", 4}}),
              "{\"B\":2,\"b\":1,\"ba\":3,\"\xC3\xA9\":4}");
}

// The digest is hashed as the text is made, and the pretty text measured before it is made, both in
// pieces: each must be that of the whole text.
TEST(CanonicalJson, LargeTextsAreMadeInPiecesAsAWhole) {
    Json large = Json::array();
    // 3000 entries make a text long enough to span many pieces.
    for (int i = 0; i < 3000; ++i) large.push_back({{"backup", "external/" + std::to_string(i)}, {"source", "caf\xC3\xA9\n"}});
    for (const Json& value : {Json::object(), Json{{"b", {1, "x\ty"}}, {"a", nullptr}}, large}) {
        // The streamed digest, the pretty text and the joined pieces are each compared with what
        // the whole-text route gives.
        EXPECT_EQ(json_compact_sha256(value), sha256_hex(json_compact(value)));
        // The library dump with indent 2, non-ASCII left as is and strict error handling is the
        // reference for the pretty form.
        EXPECT_EQ(json_pretty(value), value.dump(2, ' ', false, Json::error_handler_t::strict));
        std::string pieces;
        write_json_pretty(value, [&](std::string_view piece) { pieces.append(piece); });
        EXPECT_EQ(pieces, json_pretty(value));
    }
    // The bad string sits under key "b", after the large member, yet the digest must still fail
    // rather than return a value.
    EXPECT_APP_ERROR_KIND(json_compact_sha256(Json{{"a", large}, {"b", "\xC3\x28"}}), ErrorKind::Json, ::testing::_);
    // A text that can't be written whole hands over no piece of itself: the tool prints nothing of it.
    std::size_t handed = 0;
    EXPECT_APP_ERROR_KIND(write_json_pretty(Json{{"a", large}, {"b", "\xC3\x28"}}, [&](std::string_view) { ++handed; }),
                          ErrorKind::Json, ::testing::_);
    // handed stays 0, so the whole text is checked before the first piece goes out.
    EXPECT_EQ(handed, 0u);
}

TEST(WriteJsonAtomic, WritesPrettyFormAndOneLineFeed) {
    TempDir dir;
    write_json_atomic(dir / "empty.json", Json::object());
    // Each file gets the pretty text plus one line feed, even for an empty object.
    EXPECT_EQ(read_file_bytes(dir / "empty.json"), "{}\n");
    write_json_atomic(dir / "k.json", Json{{"k", {1, 2}}});
    EXPECT_EQ(read_file_bytes(dir / "k.json"), "{\n  \"k\": [\n    1,\n    2\n  ]\n}\n");
}

TEST(AuthJson, ThreeLinesWithTheKeyAsJsonString) {
    // The key goes through JSON string escaping, so its embedded quotes are backslash-escaped in
    // the file.
    EXPECT_EQ(auth_json_with_api_key("sk-\"q\""), "{\n  \"OPENAI_API_KEY\": \"sk-\\\"q\\\"\"\n}\n");
}

TEST(JsonStringField, OnlyStringMembersOfObjects) {
    Json value = {{"s", "text"}, {"n", 5}};
    EXPECT_EQ(string_member(value, "s"), "text");
    // A member that exists but is not a string, a missing key and a non-object all give nullopt.
    EXPECT_EQ(string_member(value, "n"), std::nullopt);
    EXPECT_EQ(string_member(value, "missing"), std::nullopt);
    EXPECT_EQ(string_member(Json::array({"s"}), "s"), std::nullopt);
}

class JsonDocuments : public ::testing::Test {
protected:
    TempDir dir;
    // put writes through write_file_atomic, so each document is in place whole before a reader
    // runs.
    void put(const std::string& name, const std::string& bytes) { write_file_atomic(dir / name, bytes); }
};

TEST_F(JsonDocuments, StrictReadSkipsByteOrderMarksAndFallsBackOnlyForMissingFiles) {
    // All three leading byte order marks are skipped before parsing.
    put("bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(read_json_strict(dir / "bom.json", nullptr), (Json{{"a", 1}}));
    // Absence, even of the parent directories, returns the given default.
    EXPECT_EQ(read_json_strict(dir / "no/such/dir/state.json", Json{{"d", true}}), (Json{{"d", true}}));
}

TEST_F(JsonDocuments, StrictReadRefusesDamagedDocuments) {
    put("state.json", "{}x");
    // A file that is present but unparsable is a Message error prefixed with the refusal and
    // carrying the parser's reason and position.
    EXPECT_APP_ERROR_KIND(read_json_strict(dir / "state.json", nullptr), ErrorKind::Message,
                          "refusing to overwrite invalid JSON file " + (dir / "state.json").string() +
                              ": trailing characters at line 1 column 3");
    put("latin1.json", "{\"a\": \"caf\xE9\"}");
    // Invalid UTF-8 stays an Io error naming the file, without the refusal prefix.
    EXPECT_APP_ERROR_KIND(read_json_strict(dir / "latin1.json", nullptr), ErrorKind::Io,
                          (dir / "latin1.json").string() + ": stream did not contain valid UTF-8");
}

TEST_F(JsonDocuments, LenientReadFallsBackOnEveryFailure) {
    put("empty.json", "");
    put("bad.json", "{");
    put("latin1.json", "\"\xE9\"");
    put("good.json", "\xEF\xBB\xBF[true]");
    fs::create_directories(dir / "dir.json");
    for (const char* name : {"empty.json", "bad.json", "latin1.json", "dir.json", "missing.json"}) {
        // Empty, broken, non-UTF-8, directory and missing files all give the default, unlike in
        // the strict reader.
        EXPECT_EQ(read_json_or_default(dir / name, "fallback"), "fallback") << name;
    }
    // A leading byte order mark is skipped here too.
    EXPECT_EQ(read_json_or_default(dir / "good.json", "fallback"), Json::array({true}));
}

}  // namespace
}  // namespace hl
