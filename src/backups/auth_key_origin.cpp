#include "backups/auth_key_origin.h"

#include "toml/document.h"
#include "url/url.h"
#include "util/app_error.h"
#include "util/json.h"
#include "util/json_text.h"

namespace hl {

std::optional<std::string> api_key_origin(std::string_view config_text) {
    std::optional<toml::Document> document;
    try {
        document = toml::Document::parse(config_text);
    } catch (const toml::ParseError&) {
        return std::nullopt;
    }
    toml::Item root = document->root();
    const std::string live_key = root.string_member("model_provider").value_or("openai");
    toml::Item providers = root.get("model_providers");
    toml::Item entry = providers && providers.is_table() ? providers.get(live_key) : toml::Item();
    if (entry && entry.is_table()) return entry.string_member("base_url");
    if (live_key == "openai") return std::string(kCodexBuiltinOpenAiUrl);
    return std::nullopt;
}

bool same_origin(std::string_view a, std::string_view b) {
    const UrlParse first = parse_url(a);
    const UrlParse second = parse_url(b);
    return first.url && second.url && first.url->scheme == second.url->scheme &&
           first.url->host == second.url->host && first.url->port == second.url->port;
}

AuthWithoutKey auth_without_api_key(std::string_view auth_text) {
    AuthWithoutKey result;
    Json auth;
    try {
        auth = parse_json_text(auth_text);
    } catch (const AppError&) {
        return result;
    }
    if (!auth.is_object()) return result;
    result.parsed = true;
    const auto held = auth.find("OPENAI_API_KEY");
    if (held == auth.end() || !held->is_string() || held->get_ref<const std::string&>().empty()) {
        result.text = std::string(auth_text);
        return result;
    }
    result.had_key = true;
    // A ChatGPT login beside the key is not the key: only OPENAI_API_KEY goes.
    auth.erase(held);
    if (!auth.empty()) result.text = auth.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return result;
}

std::optional<std::string> api_key_in_auth(std::string_view auth_text) {
    Json auth;
    try {
        auth = parse_json_text(auth_text);
    } catch (const AppError&) {
        return std::nullopt;
    }
    const auto held = auth.is_object() ? auth.find("OPENAI_API_KEY") : auth.end();
    if (held == auth.end() || !held->is_string() || held->get_ref<const std::string&>().empty()) return std::nullopt;
    return held->get<std::string>();
}

}  // namespace hl
