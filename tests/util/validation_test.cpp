#include <string>

#include <gtest/gtest.h>

#include "util/app_error.h"
#include "util/validation.h"

namespace hl {
namespace {

template <typename Check>
std::string error_text(Check check) {
    try {
        check();
    } catch (const AppError& error) {
        return app_error_display(error);
    }
    return "(no error)";
}

TEST(Validation, ProviderIdKeepsMatchingTextAndSlugsTheRest) {
    EXPECT_EQ(validate_provider_id("  openai  "), "openai");
    EXPECT_EQ(validate_provider_id("Open AI"), "open-ai");
    EXPECT_EQ(validate_provider_id(""), "provider");
    EXPECT_EQ(validate_provider_id("My.Provider"), "My.Provider");
    EXPECT_EQ(validate_provider_id("中转"), "provider");
}

TEST(Validation, ModelName) {
    const std::string letters128(128, 'm');
    for (const std::string& model : {letters128, std::string("gpt-5.5"), std::string("org/model:tag"),
                                    std::string("9b_x")}) {
        EXPECT_EQ(validate_model_name(model), model);
    }
    EXPECT_EQ(validate_model_name("\u3000gpt-4o "), "gpt-4o");
    for (const std::string& model : {letters128 + "m", std::string(""), std::string("  "), std::string(".x"),
                                    std::string("-x"), std::string("_x"), std::string(":x"), std::string("/x"),
                                    std::string("a b"), std::string("gpt+4"), std::string("modèle")}) {
        EXPECT_EQ(error_text([&] { validate_model_name(model); }), "model contains unsupported characters")
            << model;
    }
}

TEST(Validation, ReasoningEffort) {
    EXPECT_EQ(validate_reasoning_effort(""), "high");
    EXPECT_EQ(validate_reasoning_effort(" \t"), "high");
    EXPECT_EQ(validate_reasoning_effort("HIGH"), "high");
    EXPECT_EQ(validate_reasoning_effort(" XHigh "), "xhigh");
    EXPECT_EQ(validate_reasoning_effort("low"), "low");
    EXPECT_EQ(validate_reasoning_effort("Medium"), "medium");
    for (const char* effort : {"minimal", "x high", "none"}) {
        EXPECT_EQ(error_text([&] { validate_reasoning_effort(effort); }),
                  "reasoning effort must be low, medium, high, or xhigh");
    }
}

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
