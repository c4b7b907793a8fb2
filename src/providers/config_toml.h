#pragma once
// The program's readers of Codex's config.toml, on the lossless TOML library of src/toml.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "toml/document.h"

namespace hl {

// Blank text (Unicode White_Space only) gives an empty document; text that does not parse throws
// AppError "invalid config.toml: " followed by the parser's message.
toml::Document parse_toml_document(std::string_view text);
// The same, keeping `text` itself: a file just read is not copied again.
toml::Document parse_toml_document(std::string&& text);
inline toml::Document parse_toml_document(const char* text) { return parse_toml_document(std::string_view(text)); }

// Why `text` doesn't parse as TOML ("config.toml does not parse: TOML parse error at line N, ..."), or
// nothing.
std::optional<std::string> config_parse_problem(std::string_view text);

// A config.toml as a view reads it: its text, or why Codex can't use it.
struct ConfigFileText {
    std::string text;  // empty when the file is missing, can't be read or is not UTF-8
    // Why it can't be used: it can't be read or isn't UTF-8 (`unreadable`), or it doesn't parse (with
    // its line). Nothing when it is fine or missing.
    std::optional<std::string> problem;
    bool unreadable = false;
};
ConfigFileText read_config_for_view(const std::filesystem::path& config_path);

// The text of a config.toml that is about to be rewritten. Only a missing file counts as empty: one that
// exists but can't be read, or is not UTF-8 ("{path} is not UTF-8 text"), is an Io error, so an edit
// never overwrites it as if empty.
std::string read_config_for_edit(const std::filesystem::path& config_path);

// Throws "config.toml must contain a non-empty string model" unless the root key "model" holds a string
// that is not blank; a parse failure throws as parse_toml_document does.
void require_config_model(std::string_view text);

// The root key's string value (untrimmed); nothing when the text does not parse, the key is absent or
// its value is no string.
std::optional<std::string> toml_string_value(std::string_view text, std::string_view key);

// toml::key_value_lines: one line per entry, the key as the document wrote it (a key that needs quotes
// keeps them), " = " and the value's TOML text; tables become inline tables.
std::string render_key_value_lines(const toml::Item& table);

// render_key_value_lines, trimmed of white space at both ends.
std::string toml_item_to_text(const toml::Item& table);

}  // namespace hl
