// Runs the TOML language's own compliance suite (the TOML 1.0.0 files): every valid file parses to the
// values of its .json, prints back byte for byte and keeps the properties of the fuzz target under
// every edit; every invalid file is refused.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_paths.h"
#include "toml/document.h"
#include "toml/toml_properties.h"
#include "util/json.h"

namespace hl {
namespace {

// Built while the program starts, before any test runs: if source_dir() throws because
// CMakeCache.txt names no clone, the exception ends the program.
const std::string suite_dir = (test::source_dir() / "tests/toml/toml-test/").string();

std::vector<std::string> suite_files(std::string_view prefix) {
    std::vector<std::string> files;
    std::istringstream list(test::read_file(suite_dir + "files-toml-1.0.0"));
    for (std::string line; std::getline(list, line);)
        if (line.starts_with(prefix) && line.ends_with(".toml")) files.push_back(line);
    return files;
}

// Renders a parsed item in the suite's JSON shape: each scalar becomes {"type","value"} with its
// value as text, both kinds of array become JSON arrays, and both kinds of table become objects
// keyed by entry key. Date-times keep their source text, so they are compared after
// normal_datetime evens out their spelling.
Json tagged(const toml::Item& item) {
    using toml::Kind;
    auto scalar = [](std::string type, std::string value) { return Json{{"type", std::move(type)}, {"value", std::move(value)}}; };
    switch (item.kind()) {
        case Kind::String: return scalar("string", *item.string());
        case Kind::Integer: return scalar("integer", std::to_string(*item.integer()));
        case Kind::Float: {
            char buffer[64];
            // to_chars writes the shortest text that reads back to the same double; same_value
            // compares floats as numbers anyway.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, *item.floating());
            return scalar("float", std::string(buffer, result.ptr));
        }
        case Kind::Boolean: return scalar("bool", *item.boolean() ? "true" : "false");
        case Kind::OffsetDateTime: return scalar("datetime", std::string(item.source()));
        case Kind::LocalDateTime: return scalar("datetime-local", std::string(item.source()));
        case Kind::LocalDate: return scalar("date-local", std::string(item.source()));
        case Kind::LocalTime: return scalar("time-local", std::string(item.source()));
        case Kind::Array:
        case Kind::ArrayOfTables: {
            Json array = Json::array();
            for (const toml::Item& element : item.children()) array.push_back(tagged(element));
            return array;
        }
        case Kind::InlineTable:
        case Kind::Table: {
            Json object = Json::object();
            for (const toml::Item& entry : item.children()) object[std::string(entry.key())] = tagged(entry);
            return object;
        }
        case Kind::Absent: break;
    }
    return nullptr;
}

// Date-times compare after the forms TOML lets vary: "t", "z", a space separator, trailing zeros of
// the fraction.
std::string normal_datetime(std::string text) {
    // Subtracting 32 turns ASCII 't' and 'z' into 'T' and 'Z'. Traced on "1979-05-27
    // 07:32:00.500z": it becomes "1979-05-27T07:32:00.5Z".
    for (char& c : text) {
        if (c == 't' || c == 'z') c = static_cast<char>(c - 32);
    }
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
        std::size_t end = dot + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        std::size_t last = end;
        while (last > dot + 1 && text[last - 1] == '0') --last;
        // A fraction of only zeros loses its dot as well, so ".000" and no fraction compare equal.
        if (last == dot + 1) last = dot;
        text.erase(last, end - last);
    }
    return text;
}

// The expected side decides the shape. An object holding exactly a string "type" and a "value" is
// a scalar; any other object needs the same key count and a matching value under each expected
// key.
bool same_value(const Json& expected, const Json& actual) {
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!same_value(expected[i], actual[i])) return false;
        return true;
    }
    if (!expected.is_object() || !actual.is_object()) return false;
    bool scalar = expected.size() == 2 && expected.contains("type") && expected.contains("value") && expected["type"].is_string();
    if (!scalar) {
        if (expected.size() != actual.size()) return false;
        for (const auto& [key, value] : expected.items())
            if (!actual.contains(key) || !same_value(value, actual[key])) return false;
        return true;
    }
    if (!actual.contains("type") || actual["type"] != expected["type"]) return false;
    std::string type = expected["type"], want = expected["value"], got = actual["value"];
    if (type == "float") {
        double a = std::strtod(want.c_str(), nullptr), b = std::strtod(got.c_str(), nullptr);
        // NaN matches NaN whatever its text, and the sign check keeps -0.0 apart from 0.0, which
        // == alone would call equal.
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    }
    if (type == "integer") return std::strtoll(want.c_str(), nullptr, 10) == std::strtoll(got.c_str(), nullptr, 10);
    if (type.starts_with("date") || type.starts_with("time")) return normal_datetime(want) == normal_datetime(got);
    return want == got;
}

// Failures are gathered rather than asserted, so one run lists every file that fails. The
// ASSERT_GT keeps a missing or empty list from passing silently.
TEST(TomlConformance, ValidFilesGiveTheirValuesAndPrintBackUnchanged) {
    auto files = suite_files("valid/");
    ASSERT_GT(files.size(), 100u);
    std::vector<std::string> failures;
    for (const std::string& file : files) {
        std::string text = test::read_file(suite_dir + file);
        // Drops ".toml", five characters, to name the expected-values file beside it.
        std::string json_file = file.substr(0, file.size() - 5) + ".json";
        try {
            toml::Document document = toml::Document::parse(text);
            Json expected = Json::parse(test::read_file(suite_dir + json_file));
            Json actual = tagged(document.root());
            if (!same_value(expected, actual)) failures.push_back(file + ": got " + actual.dump());
            else if (document.text() != text) failures.push_back(file + ": printed text differs");
            // Runs whether or not the checks before it recorded a failure. A Broken property is
            // recorded like a parse error.
            toml::properties::check_all(text);
        } catch (const toml::ParseError& error) {
            failures.push_back(file + ": " + error.message());
        } catch (const toml::properties::Broken& broken) {
            failures.push_back(file + ": " + broken.what());
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << files.size() << " failed:\n" << testing::PrintToString(failures);
}

// Only a ParseError counts as a refusal. Any other exception propagates out of the test and fails
// it.
TEST(TomlConformance, InvalidFilesAreRefused) {
    auto files = suite_files("invalid/");
    ASSERT_GT(files.size(), 100u);
    std::vector<std::string> accepted;
    for (const std::string& file : files) {
        try {
            toml::Document::parse(test::read_file(suite_dir + file));
            accepted.push_back(file);
        } catch (const toml::ParseError&) {
        }
    }
    EXPECT_TRUE(accepted.empty()) << accepted.size() << " of " << files.size() << " accepted:\n" << testing::PrintToString(accepted);
}

}  // namespace
}  // namespace hl
