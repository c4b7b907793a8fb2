/*
 * Decides where an API key or login in auth.json is meant to go, and edits auth.json around its
 * OPENAI_API_KEY. api_key_origin reads config.toml through the TOML document to find the active
 * provider's address, and same_origin and is_openai_origin compare parsed URLs. The auth.json
 * helpers share json_object_or_none, so text that fails to parse or is not a JSON object counts as
 * holding nothing. Rewritten files all go through auth_text_of.
 */
#include "backups/auth_key_origin.h"

#include "toml/document.h"
#include "url/url.h"
#include "util/app_error.h"
#include "util/json.h"
#include "util/json_text.h"

namespace hl {
namespace {

// A parse failure (AppError) and a non-object value both give nothing.
std::optional<Json> json_object_or_none(std::string_view text) {
    try {
        Json value = parse_json_text(text);
        if (value.is_object()) return value;
    } catch (const AppError&) {
    }
    return std::nullopt;
}

// A login counts only when "tokens" is an object; a string or null "tokens" member is not one.
bool holds_login(const Json& auth) {
    const auto tokens = auth.find("tokens");
    return tokens != auth.end() && tokens->is_object();
}

// Uses a two-space indent and a trailing newline; invalid UTF-8 in strings is replaced rather than
// throwing during the dump.
std::string auth_text_of(const Json& auth) { return auth.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// Matches only on a label boundary: "api.openai.com" is under "openai.com", but "xopenai.com" is
// not, because the character before the suffix must be '.'.
bool host_is_or_under(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

std::optional<std::string> api_key_origin(std::string_view config_text) {
    std::optional<toml::Document> document;
    try {
        document = toml::Document::parse(config_text);
    } catch (const toml::ParseError&) {
        return std::nullopt;
    }
    toml::Item root = document->root();
    // With no model_provider, the built-in "openai" is active, just as with model_provider =
    // "openai".
    const std::string live_key = root.string_member("model_provider").value_or("openai");
    toml::Item providers = root.get("model_providers");
    // A missing or non-table model_providers means there is no custom entry. An entry under the
    // live key wins even when that key is "openai".
    toml::Item entry = providers && providers.is_table() ? providers.get(live_key) : toml::Item();
    // A table without a string base_url gives nothing here, not the built-in URL.
    if (entry && entry.is_table()) return entry.string_member("base_url");
    // The built-in provider, sent where Codex's own openai_base_url points it.
    if (live_key == "openai") return root.string_member("openai_base_url").value_or(std::string(kCodexBuiltinOpenAiUrl));
    return std::nullopt;
}

bool same_origin(std::string_view a, std::string_view b) {
    const UrlParse first = parse_url(a);
    const UrlParse second = parse_url(b);
    return first.url && second.url && first.url->scheme == second.url->scheme &&
           first.url->host == second.url->host && first.url->port == second.url->port;
}

bool is_openai_origin(std::string_view url) {
    const UrlParse parsed = parse_url(url);
    return parsed.url && parsed.url->scheme == "https" &&
           (host_is_or_under(parsed.url->host, "openai.com") || host_is_or_under(parsed.url->host, "chatgpt.com"));
}

AuthCredentials auth_credentials(std::string_view auth_text) {
    const std::optional<Json> auth = json_object_or_none(auth_text);
    if (!auth) return {};
    const auto key = auth->find("OPENAI_API_KEY");
    // An empty-string key counts as no key.
    return {key != auth->end() && key->is_string() && !key->get_ref<const std::string&>().empty(), holds_login(*auth)};
}

std::string auth_with_api_key(const std::optional<std::string>& auth_text, std::string_view key) {
    std::optional<Json> auth = auth_text ? json_object_or_none(*auth_text) : std::nullopt;
    // Missing, unparsable or non-object text is replaced outright by a fresh auth.json that holds
    // only the key.
    if (!auth) return auth_json_with_api_key(key);
    (*auth)["OPENAI_API_KEY"] = std::string(key);
    // auth_mode is rewritten only when it is present; none is added.
    if (auth->contains("auth_mode")) (*auth)["auth_mode"] = "apikey";
    return auth_text_of(*auth);
}

AuthWithoutKey auth_without_api_key(std::string_view auth_text) {
    AuthWithoutKey result;
    std::optional<Json> parsed = json_object_or_none(auth_text);
    if (!parsed) return result;
    Json& auth = *parsed;
    result.parsed = true;
    const auto held = auth.find("OPENAI_API_KEY");
    // With no key to take out, the original text comes back byte for byte, not reformatted.
    if (held == auth.end() || !held->is_string() || held->get_ref<const std::string&>().empty()) {
        result.text = std::string(auth_text);
        return result;
    }
    result.had_key = true;
    // A ChatGPT login beside the key is not the key: only OPENAI_API_KEY goes.
    auth.erase(held);
    // Codex sends what auth_mode names: "apikey" with the key gone would leave the login unused.
    const auto mode = auth.find("auth_mode");
    if (holds_login(auth) && mode != auth.end() && *mode == "apikey") auth.erase(mode);
    // An object left empty leaves `text` unset.
    if (!auth.empty()) result.text = auth_text_of(auth);
    return result;
}

std::optional<std::string> api_key_in_auth(std::string_view auth_text) {
    Json auth;
    try {
        auth = parse_json_text(auth_text);
    } catch (const AppError&) {
        return std::nullopt;
    }
    // Checks for an object before find, so an array or scalar gives nothing.
    const auto held = auth.is_object() ? auth.find("OPENAI_API_KEY") : auth.end();
    if (held == auth.end() || !held->is_string() || held->get_ref<const std::string&>().empty()) return std::nullopt;
    return held->get<std::string>();
}

}  // namespace hl
