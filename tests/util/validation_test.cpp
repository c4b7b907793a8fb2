/*
 * Tests the input validators for provider settings: provider id, model name, reasoning effort, API
 * key, base URL and relative paths. Each one trims Unicode whitespace first, then either gives
 * back a normalised value or throws an AppError with a fixed message that the tests compare
 * exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "util/app_error.h"
#include "util/validation.h"
#include "util/path_names.h"
#include "providers/provider_validation.h"

namespace hl {
namespace {

// Trimmed text that already fits is kept with its case, as with "My.Provider". Anything else is
// slugified, and "provider" is used when nothing is left.
TEST(Validation, ProviderIdKeepsMatchingTextAndSlugsTheRest) {
    EXPECT_EQ(validate_provider_id("  openai  "), "openai");
    EXPECT_EQ(validate_provider_id("Open AI"), "open-ai");
    EXPECT_EQ(validate_provider_id(""), "provider");
    EXPECT_EQ(validate_provider_id("My.Provider"), "My.Provider");
    EXPECT_EQ(validate_provider_id("中转"), "provider");
}

// Allows up to 128 characters, starting with an ASCII letter or digit, then letters, digits, ".",
// "-", "_", ":" or "/". A name of 129 characters fails, and every refusal uses the same message.
TEST(Validation, ModelName) {
    const std::string letters128(128, 'm');
    for (const std::string& model : {letters128, std::string("gpt-5.5"), std::string("org/model:tag"),
                                    std::string("9b_x")}) {
        EXPECT_EQ(validate_model_name(model), model);
    }
    // Unicode whitespace such as U+3000 is trimmed before the check.
    EXPECT_EQ(validate_model_name("\u3000gpt-4o "), "gpt-4o");
    for (const std::string& model : {letters128 + "m", std::string(""), std::string("  "), std::string(".x"),
                                    std::string("-x"), std::string("_x"), std::string(":x"), std::string("/x"),
                                    std::string("a b"), std::string("gpt+4"), std::string("modèle")}) {
        EXPECT_APP_ERROR(validate_model_name(model), "model contains unsupported characters")
            << model;
    }
}

// Blank input defaults to "high". Other input is trimmed and ASCII-lowercased, then must be one of
// the four listed values; "minimal" and "none" are refused.
TEST(Validation, ReasoningEffort) {
    EXPECT_EQ(validate_reasoning_effort(""), "high");
    EXPECT_EQ(validate_reasoning_effort(" \t"), "high");
    EXPECT_EQ(validate_reasoning_effort("HIGH"), "high");
    EXPECT_EQ(validate_reasoning_effort(" XHigh "), "xhigh");
    EXPECT_EQ(validate_reasoning_effort("low"), "low");
    EXPECT_EQ(validate_reasoning_effort("Medium"), "medium");
    for (const char* effort : {"minimal", "x high", "none"}) {
        EXPECT_APP_ERROR(validate_reasoning_effort(effort), "reasoning effort must be low, medium, high, or xhigh");
    }
}

// Whitespace around the key is trimmed, and a blank key gives "" rather than an error. An inner
// space is allowed, but any control character inside is refused.
TEST(Validation, ApiKeyIsTrimmedAndRefusedWithAControlCharacterInside) {
    EXPECT_EQ(validate_api_key("  sk-abc\n"), "sk-abc");
    EXPECT_EQ(validate_api_key("\u3000sk-abc\u00a0\t"), "sk-abc");
    EXPECT_EQ(validate_api_key(" \r\n"), "");
    EXPECT_EQ(validate_api_key("sk a"), "sk a");
    // The message names the first control character found, so "\r\n" reports U+000D. Line breaks
    // and tabs get a short name after the code point.
    const struct {
        std::string key;
        const char* named;
    } refused[] = {{"sk-a\nb", "U+000A, a line break"}, {"sk-a\r\nb", "U+000D, a line break"},
                   {"sk\tab", "U+0009, a tab"},       {std::string("sk\0x", 4), "U+0000"},
                   {"sk\x7fx", "U+007F"},             {"sk\u0085x", "U+0085"}};
    for (const auto& c : refused)
        EXPECT_APP_ERROR(validate_api_key(c.key), "Provider API Key contains a control character (" +
                                                      std::string(c.named) + "): enter the key again without it")
            << c.named;
}

// Normalising lowercases the scheme and host and drops the default port. It resolves dot segments,
// turns backslashes into slashes, compresses IPv6, expands IPv4 shorthand, converts international
// hosts to punycode and percent-encodes the path. It then removes all trailing slashes, so "/v1//"
// becomes "/v1" and a bare "/" disappears.
TEST(Validation, ProviderBaseUrlIsNormalised) {
    const struct {
        const char* input;
        const char* url;
    } cases[] = {
        {"HTTPS://API.Example.COM:443/api/", "https://api.example.com/api"},
        {"http://example.com/", "http://example.com"},
        {"\u3000 https://example.com/v1// \t", "https://example.com/v1"},
        {"https://example.com:8443", "https://example.com:8443"},
        {"https://example.com/a/../b/./c/", "https://example.com/b/c"},
        {"http:\\\\example.com\\v1\\", "http://example.com/v1"},
        {"http://[0:0::1]:8080/v1/", "http://[::1]:8080/v1"},
        {"http://127.1/", "http://127.0.0.1"},
        {"https://B\u00FCcher.example/v1", "https://xn--bcher-kva.example/v1"},
        {"https://example.com/ä b", "https://example.com/%C3%A4%20b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_provider_base_url(c.input), c.url) << c.input;
    }
}

// Credentials, a query or a fragment are refused even when empty, as with a lone "?" or "#".
// Non-HTTP schemes share one message. Parse failures are given as the url_failure_text reason
// after an "invalid Provider Base URL: " prefix.
TEST(Validation, ProviderBaseUrlRefusals) {
    const std::string credentials = "Provider Base URL cannot contain credentials, query, or fragment";
    const std::string not_http = "Provider Base URL must be an absolute HTTP(S) URL";
    const auto control = [](std::string named) {
        return "Provider Base URL contains a control character (" + named + "): enter the address again without it";
    };
    const struct {
        const char* input;
        std::string error;
    } cases[] = {
        {"https://user@example.com/v1", credentials},
        {"https://:secret@example.com", credentials},
        {"https://example.com/v1?", credentials},
        {"https://example.com/v1?a=1", credentials},
        {"https://example.com/#", credentials},
        {"file:///tmp/x", not_http},
        {"ftp://example.com/", not_http},
        {"mailto:someone@example.com", not_http},
        {"example.com/v1", "invalid Provider Base URL: relative URL without a base"},
        {"", "invalid Provider Base URL: relative URL without a base"},
        {"https://", "invalid Provider Base URL: empty host"},
        {"http://example.com:99999/", "invalid Provider Base URL: invalid port number"},
        {"http://1.2.3.999/", "invalid Provider Base URL: invalid IPv4 address"},
        {"http://[::g]/", "invalid Provider Base URL: invalid IPv6 address"},
        {"http://exa mple.com/", "invalid Provider Base URL: invalid domain character"},
        {"https://xn--/", "invalid Provider Base URL: invalid international domain name"},
        // The parser would drop these and join what they split.
        {"https://relay.test/v1\nhttps://other.test", control("U+000A, a line break")},
        {"https://relay.test/v\r1", control("U+000D, a line break")},
        {"https://relay.\ttest/v1", control("U+0009, a tab")},
        {"https://relay.test/\x7fv1", control("U+007F")},
        {"https://relay.test/\xc2\x85v1", control("U+0085")},
    };
    for (const auto& c : cases) {
        EXPECT_APP_ERROR(validate_provider_base_url(c.input), c.error) << c.input;
    }
}

// Valid paths are normalised by dropping "." segments, empty segments and a trailing slash. The
// input is refused if any segment is "..", if it is absolute or UNC, if the first segment after
// normalising starts with a drive letter, if it contains a backslash or NUL, or if nothing is
// left. A colon in a later segment is allowed.
TEST(Validation, SafeRelativePath) {
    const struct {
        std::string input;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"a/b/c.txt", "a/b/c.txt"},
        {"./a//b/", "a/b"},
        {"a/C:", "a/C:"},
        {"a/./b:c", "a/b:c"},
        {"a/../b", nullptr},
        {"..", nullptr},
        {"a/..", nullptr},
        {"/a", nullptr},
        {"//server/share", nullptr},
        {"C:/a", nullptr},
        {"c:", nullptr},
        {"C:a", nullptr},
        {"./C:/x", nullptr},
        {"a\\b", nullptr},
        {std::string("a\0b", 3), nullptr},
        {"", nullptr},
        {".", nullptr},
        {"./.", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = is_safe_relative_path(c.input);
        if (c.path == nullptr) {
            EXPECT_EQ(path, std::nullopt) << c.input;
        } else {
            ASSERT_TRUE(path.has_value()) << c.input;
            EXPECT_EQ(path->string(), c.path);
        }
    }
}

}  // namespace
}  // namespace hl
