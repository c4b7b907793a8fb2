#pragma once
// A provider as the program works on it: a row of the saved library, a table of config.toml, or what a
// switch writes, every field already checked.

#include <optional>
#include <string>
#include <string_view>

#include "util/validation.h"

namespace hl {

// How Codex talks to a provider; only these two are ever stored or written.
enum class WireApi { Responses, Chat };

// "responses" or "chat", exactly; nothing for any other text.
std::optional<WireApi> parse_wire_api(std::string_view text);
std::string_view wire_api_text(WireApi wire_api);
// parse_wire_api, or "wire API must be responses or chat".
WireApi require_wire_api(std::string_view text);

struct ProviderRecord {
    std::string id;
    std::string provider_name;
    std::string base_url;
    std::string model;
    std::string api_key;  // the clear key, only where a caller asked for it
    bool has_api_key = false;
    WireApi wire_api = WireApi::Responses;
    bool requires_openai_auth = true;
    std::string reasoning_effort = kDefaultReasoningEffort;
    std::optional<std::string> api_key_error;  // why the stored key can't be opened, where a caller checked
};

// Where an imported provider went: stored under its own id, under a new one because its id was saved
// for another provider, or nowhere because a saved row holds it already.
struct ProviderArrival {
    enum class Kind { Added, Renamed, AlreadySaved };
    Kind kind = Kind::Added;
    std::string incoming_id;  // the id it came with
    std::string id;           // the id it is stored under, or of the saved row that holds it already
    std::string provider_name;
};

}  // namespace hl
