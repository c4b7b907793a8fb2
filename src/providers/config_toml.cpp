/*
 * Reads config.toml in two ways. read_config_for_view never throws for a bad file and reports why
 * in ConfigFileText. read_config_for_edit throws, so a rewrite never starts from an unusable file.
 * Parsing goes through parse_config_text, which turns blank text into an empty document and a
 * parser error into an AppError; config_parse_problem and toml_string_value turn that failure into
 * a message or nothing.
 */
#include "providers/config_toml.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "util/app_error.h"
#include "platform/files.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {

namespace {

template <class Text>
toml::Document parse_config_text(Text&& text) {
    // Tested before parsing, so a file of only white space becomes an empty document without
    // reaching the parser.
    if (is_blank(text)) return toml::Document();
    try {
        return toml::Document::parse(std::forward<Text>(text));
    } catch (const toml::ParseError& error) {
        throw AppError::message("invalid config.toml: " + error.message());
    }
}

}  // namespace

toml::Document parse_toml_document(std::string_view text) { return parse_config_text(text); }

toml::Document parse_toml_document(std::string&& text) { return parse_config_text(std::move(text)); }

std::optional<std::string> config_parse_problem(std::string_view text) {
    if (is_blank(text)) return std::nullopt;
    try {
        (void)toml::Document::parse(text);
    } catch (const toml::ParseError& error) {
        std::string message = error.message();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return "config.toml does not parse: " + message;
    }
    return std::nullopt;
}

ConfigFileText read_config_for_view(const std::filesystem::path& config_path) {
    ConfigFileText config;
    try {
        std::string bytes = read_file_if_exists(config_path).value_or("");
        if (const std::size_t valid = valid_utf8_prefix(bytes); valid != bytes.size()) {
            const auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(valid), '\n');
            config.problem = fmt::format("config.toml is not UTF-8 text: byte {} (line {}) is not valid UTF-8", valid, line);
            config.unreadable = true;
            return config;
        }
        config.text = std::move(bytes);
    } catch (const AppError& error) {
        config.problem = "config.toml could not be read: " + error.text();
        config.unreadable = true;
        return config;
    }
    // Reached only for UTF-8 text. A missing file gives empty text, which is blank and so has no
    // problem.
    config.problem = config_parse_problem(config.text);
    return config;
}

std::string read_config_for_edit(const std::filesystem::path& config_path) {
    std::string text = read_file_if_exists(config_path).value_or("");
    if (!is_valid_utf8(text)) throw not_utf8_error(config_path);
    return text;
}

void require_config_model(std::string_view text) {
    toml::Document document = parse_toml_document(text);
    std::optional<std::string> model = document.root().string_member("model");
    if (!model || is_blank(*model)) throw AppError::message("config.toml must contain a non-empty string model");
}

std::optional<std::string> toml_string_value(std::string_view text, std::string_view key) {
    try {
        return parse_toml_document(text).root().string_member(key);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::string render_key_value_lines(const toml::Item& table) { return toml::key_value_lines(table); }

std::string toml_item_to_text(const toml::Item& table) { return std::string(trim_unicode(render_key_value_lines(table))); }

}  // namespace hl
