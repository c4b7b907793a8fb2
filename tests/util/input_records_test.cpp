/*
 * Checks how provider and prompt inputs are read from JSON, either as an object keyed by field
 * name or as an array read by position, and how uploaded ZIP bytes are decoded from base64 text or
 * a byte array. Type and length failures must reproduce the reader's exact texts, so the expected
 * strings form the contract.
 */
#include "prompts/prompt_input.h"
#include "providers/provider_wire.h"
#include "skills/skill_archive_input.h"
#include "util/typed_reader.h"
#include "util/uploaded_bytes.h"

#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "util/app_error.h"

namespace hl {
namespace {


TEST(ProviderInputTest, ObjectFormTakesDefaultsAndIgnoresOtherKeys) {
    // Keys match exactly, so "Id" is ignored like any unknown key and id stays empty; every absent
    // field takes its default.
    ProviderInput input = deserialize_provider_input(Json{{"providerName", "A"}, {"Id", "x"}, {"active", true}});
    EXPECT_EQ(input.provider_name, "A");
    EXPECT_EQ(input.id, "");
    EXPECT_EQ(input.base_url, "");
    EXPECT_EQ(input.model, "");
    EXPECT_EQ(input.wire_api, "responses");
    EXPECT_TRUE(input.requires_openai_auth);
    EXPECT_EQ(input.reasoning_effort, "high");
    EXPECT_FALSE(input.clear_api_key);
    // Texts are taken as sent.
    EXPECT_EQ(deserialize_provider_input(Json{{"model", "  M "}}).model, "  M ");
}

TEST(ProviderInputTest, ArrayFormReadsByPosition) {
    // A short array fills the first fields in order (id, name, base URL) and leaves the rest at
    // their defaults.
    ProviderInput input = deserialize_provider_input(Json::array({"i", "n", "https://x"}));
    EXPECT_EQ(input.id, "i");
    EXPECT_EQ(input.provider_name, "n");
    EXPECT_EQ(input.base_url, "https://x");
    EXPECT_EQ(input.wire_api, "responses");
    // Positions 6 to 8 hold requiresOpenaiAuth, reasoning effort and clearApiKey in that order, so
    // false, "low" and true land there.
    Json full = Json::array({"i", "n", "u", "m", "k", "chat", false, "low", true});
    ProviderInput all = deserialize_provider_input(full);
    EXPECT_EQ(all.api_key, "k");
    EXPECT_EQ(all.wire_api, "chat");
    EXPECT_FALSE(all.requires_openai_auth);
    EXPECT_TRUE(all.clear_api_key);
    EXPECT_EQ(all.reasoning_effort, "low");
}

TEST(ProviderInputTest, WrongTypesGiveTheReaderTexts) {
    struct Case {
        Json value;
        std::string text;
    };
    // Integers and booleans are quoted in backticks and strings in double quotes, floats keep a
    // decimal point even when integral, arrays are "sequence" and objects "map", and a top level
    // that is neither object nor array expects the struct itself; nine elements are accepted but
    // ten are refused.
    const Case cases[] = {
        {Json{{"wireApi", nullptr}}, "invalid type: null, expected a string"},
        {Json{{"requiresOpenaiAuth", "true"}}, "invalid type: string \"true\", expected a boolean"},
        {Json{{"requiresOpenaiAuth", 1}}, "invalid type: integer `1`, expected a boolean"},
        {Json{{"clearApiKey", -3}}, "invalid type: integer `-3`, expected a boolean"},
        {Json{{"model", 1.0}}, "invalid type: floating point `1.0`, expected a string"},
        {Json{{"model", 0.25}}, "invalid type: floating point `0.25`, expected a string"},
        {Json{{"id", false}}, "invalid type: boolean `false`, expected a string"},
        {Json{{"id", Json::array()}}, "invalid type: sequence, expected a string"},
        {Json{{"id", Json::object()}}, "invalid type: map, expected a string"},
        {Json{{"id", "a\"b\n"}, {"clearApiKey", "x"}}, "invalid type: string \"x\", expected a boolean"},
        // Keys are visited in sorted order, so apiKey is met before wireApi.
        {Json{{"wireApi", 1}, {"apiKey", 2}}, "invalid type: integer `2`, expected a string"},
        {Json("text"), "invalid type: string \"text\", expected struct ProviderInput"},
        {Json(nullptr), "invalid type: null, expected struct ProviderInput"},
        {Json(7), "invalid type: integer `7`, expected struct ProviderInput"},
        {Json::array({1}), "invalid type: integer `1`, expected a string"},
        {Json::array({"", "", "", "", "", "", true, "", false, "x"}),
         "invalid length 10, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        // Every case, whatever the field, must be a Json-kind error.
        EXPECT_APP_ERROR_KIND(deserialize_provider_input(c.value), ErrorKind::Json, c.text) << c.value.dump();
    }
    EXPECT_APP_ERROR(deserialize_provider_input(Json{{"model", "a\"\\\t"}, {"wireApi", "q\x1b"}, {"clearApiKey", "\x7f"}}), "invalid type: string \"\\u{7f}\", expected a boolean");
}

TEST(PromptInputTest, RequiredFieldsAndArrayLengths) {
    // The object form needs title, filename and content but not id, which defaults to empty; an
    // empty filename still counts as present.
    PromptInput input = deserialize_prompt_input(Json{{"title", "t"}, {"filename", ""}, {"content", "c"}});
    EXPECT_EQ(input.id, "");
    EXPECT_EQ(input.title, "t");
    EXPECT_EQ(input.content, "c");
    // The array form reads id, title, filename and content by position and, unlike the object
    // form, needs all four.
    PromptInput listed = deserialize_prompt_input(Json::array({"i", "t", "f", "c"}));
    EXPECT_EQ(listed.id, "i");
    EXPECT_EQ(listed.filename, "f");

    struct Case {
        Json value;
        std::string text;
    };
    // Missing fields are reported one at a time, title before filename: the title-only object
    // lacks both filename and content, and filename is the one named.
    const Case cases[] = {
        {Json{{"title", "t"}}, "missing field `filename`"},
        {Json{{"content", "c"}}, "missing field `title`"},
        {Json::object(), "missing field `title`"},
        {Json{{"title", nullptr}, {"filename", "f"}, {"content", "c"}}, "invalid type: null, expected a string"},
        {Json::array(), "invalid length 1, expected struct PromptInput with 4 elements"},
        {Json::array({"i"}), "invalid length 1, expected struct PromptInput with 4 elements"},
        {Json::array({"i", "t"}), "invalid length 2, expected struct PromptInput with 4 elements"},
        {Json::array({"i", "t", "f"}), "invalid length 3, expected struct PromptInput with 4 elements"},
        {Json::array({"i", "t", "f", "c", "x"}), "invalid length 5, expected fewer elements in array"},
        {Json(true), "invalid type: boolean `true`, expected struct PromptInput"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_APP_ERROR(deserialize_prompt_input(c.value), c.text);
    }
}

TEST(UploadedBytesTest, BothFormsAndTheirFailures) {
    // Empty base64 text and an empty array both give no bytes, and so do a null and a number,
    // which are neither accepted form.
    EXPECT_EQ(decode_zip_bytes(Json("")), "");
    EXPECT_EQ(decode_zip_bytes(Json::array()), "");
    EXPECT_EQ(decode_zip_bytes(Json::array({0, 255})), std::string("\x00\xff", 2));
    EXPECT_EQ(decode_zip_bytes(Json("aGk=")), "hi");
    EXPECT_EQ(decode_zip_bytes(Json()), "");
    EXPECT_EQ(decode_zip_bytes(Json(5)), "");

    // Each element must be an integer from 0 to 255; 1.0 is refused even though integral, since it
    // is held as a float.
    for (const Json& element : {Json(256), Json(-1), Json(1.5), Json(1.0), Json("1"), Json(nullptr)}) {
        SCOPED_TRACE(element.dump());
        EXPECT_APP_ERROR(decode_zip_bytes(Json::array({1, element})), "invalid ZIP byte");
    }
    // Unpadded base64 is refused as an encoding error, not decoded leniently.
    EXPECT_APP_ERROR(decode_zip_bytes(Json("aGk")), "invalid ZIP encoding");
    // The generic decoder takes its encoding and byte failure texts from the caller; the space
    // makes the text bad base64, so the first one, "enc", is raised.
    EXPECT_APP_ERROR(decode_uploaded_bytes(Json("a b="), "enc", "byte"), "enc");
}

}  // namespace
}  // namespace hl
