#pragma once
// The operation-input records that several operations share, and the uploaded-bytes argument. They are
// read by fixed rules: an object by key, an array by position, wrong JSON types refused with the
// reader's own texts ("invalid type: null, expected a string"), which reach the user unchanged.

#include <string>
#include <string_view>

#include "util/json.h"
#include "util/validation.h"

namespace hl {

struct ProviderInput {
    std::string id;
    std::string provider_name;
    std::string base_url;
    std::string model;
    std::string api_key;
    std::string wire_api = kDefaultWireApi;
    bool requires_openai_auth = true;
    std::string reasoning_effort = kDefaultReasoningEffort;
    bool clear_api_key = false;

    Json to_json() const;
};

struct PromptInput {
    std::string id;
    std::string title;
    std::string filename;
    std::string content;
};

// The record under `key` of an operation's arguments, or the whole arguments when that key is absent.
const Json& wrapped_input(const Json& arguments, std::string_view key);

// Json errors (AppError::json) with the texts of the typed reader; nothing is trimmed or checked.
ProviderInput deserialize_provider_input(const Json& value);
PromptInput deserialize_prompt_input(const Json& value);

// The uploaded-bytes form: a standard base64 string, or an array of integers 0 to 255. Any other
// value gives no bytes. A bad string fails with `encoding_error`, the first bad element with
// `byte_error` (both plain messages).
std::string decode_uploaded_bytes(const Json& value, std::string_view encoding_error, std::string_view byte_error);

// The `bytes` argument of a skill archive upload ("invalid ZIP encoding", "invalid ZIP byte").
std::string decode_zip_bytes(const Json& arguments);

}  // namespace hl
