/*
 * Checks parse_url against the shared URL conformance data, limited to absolute http and https
 * inputs, and against a table of failure reasons. The scheme filter works the way the standard's
 * parser does, so the set of cases checked matches the inputs the parser would treat as http or
 * https.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_paths.h"
#include "util/json.h"
#include "url/url.h"

namespace hl {
namespace {

// The scheme as the standard's parser decides it: after the outer C0 controls and spaces and every tab
// and newline are gone, a letter followed by letters, digits, "+", "-" or "." up to ":".
std::string scheme_of(std::string input) {
    // The explicit length of 33 is needed because the set starts with NUL; without it, the
    // std::string constructor would stop at the first byte. The set is the 32 C0 controls plus
    // space.
    const auto first = input.find_first_not_of(std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r"
                                                           "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
                                                           "\x1a\x1b\x1c\x1d\x1e\x1f ",
                                                           33));
    if (first == std::string::npos) return "";
    std::string scheme;
    for (char c : input.substr(first)) {
        // The standard removes tabs and newlines from anywhere in the input, so they are skipped
        // here instead of ending the scheme.
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ':') return scheme;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The first character must be a letter; after that, digits, "+", "-" and "." are also
        // allowed. Anything else means the input has no scheme.
        if (!letter && (scheme.empty() || !other)) return "";
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Input that never reaches ":" has no scheme.
    return "";
}

TEST(Url, PassesTheConformanceDataForAbsoluteHttpUrls) {
    const std::string text = test::read_file(test::source_dir() / "tests/url/urltestdata.json");
    ASSERT_FALSE(text.empty()) << "missing " << (test::source_dir() / "tests/url/urltestdata.json");
    const auto cases = Json::parse(text);

    int checked = 0;
    for (const auto& c : cases) {
        // Entries that are not objects, and cases that resolve against a base, are skipped.
        if (!c.is_object() || !c["base"].is_null()) continue;
        const auto input = c["input"].get<std::string>();
        const auto scheme = scheme_of(input);
        if (scheme != "http" && scheme != "https") continue;
        ++checked;
        const auto parsed = parse_url(input);
        if (c.value("failure", false)) {
            EXPECT_FALSE(parsed.url.has_value()) << input << " gave " << parsed.url->href();
        } else if (!parsed.url) {
            ADD_FAILURE() << input << " failed: " << url_failure_text(parsed.failure);
        } else {
            EXPECT_EQ(parsed.url->href(), c["href"].get<std::string>()) << input;
        }
    }
    // Keeps the filter from passing the test by quietly selecting too few cases.
    EXPECT_GT(checked, 250);
}

// Each input must be refused, and url_failure_text must give the listed reason for it.
TEST(Url, FailureReasons) {
    const struct {
        const char* input;
        const char* reason;
    } cases[] = {
        {"example.com/v1", "relative URL without a base"},
        {"1http://x", "relative URL without a base"},
        {"http//x", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://user@/x", "empty host"},
        {"http://:80/", "empty host"},
        {"https://%C2%AD/", "empty host"},
        {"http://a:8o/", "invalid port number"},
        {"http://a:65536/", "invalid port number"},
        {"http://a:99999999999999999999/", "invalid port number"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://0x100000000/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://a b/", "invalid domain character"},
        {"http://a%25b/", "invalid domain character"},
        {"https://xn--/", "invalid international domain name"},
        {"https://\xEF\xBF\xBF/", "invalid international domain name"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_url(c.input);
        ASSERT_FALSE(parsed.url.has_value()) << c.input;
        EXPECT_EQ(url_failure_text(parsed.failure), c.reason) << c.input;
    }
    // Schemes other than the web ones are reported as OtherScheme, not as a parse failure.
    EXPECT_EQ(parse_url("file:///etc/passwd").failure, UrlFailure::OtherScheme);
    EXPECT_EQ(parse_url("mailto:a@b").failure, UrlFailure::OtherScheme);
}

TEST(Url, OtherSpecialSchemesUseTheirDefaultPorts) {
    // Scheme and host are lowercased. A port is dropped only when it is the default for that
    // scheme, so 443 stays on ws. An ftp URL with no path gets "/".
    EXPECT_EQ(parse_url("WSS://H:443/a").url->href(), "wss://h/a");
    EXPECT_EQ(parse_url("ws://h:443/").url->href(), "ws://h:443/");
    EXPECT_EQ(parse_url("ftp://h:21").url->href(), "ftp://h/");
}

}  // namespace
}  // namespace hl
