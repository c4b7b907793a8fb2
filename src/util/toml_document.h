#pragma once
// The program's readers of Codex's config.toml, on the lossless TOML library of src/toml.

#include <optional>
#include <string>
#include <string_view>

#include "toml/document.h"

namespace hl {

// Blank text (Unicode White_Space only) gives an empty document; text that does not parse throws
// AppError "invalid config.toml: " followed by the parser's message.
toml::Document parse_toml_document(std::string_view text);

// Throws "config.toml must contain a non-empty string model" unless the root key "model" holds a string
// that is not blank; a parse failure throws as parse_toml_document does.
void require_config_model(std::string_view text);

// The root key's string value (untrimmed); nothing when the text does not parse, the key is absent or
// its value is no string.
std::optional<std::string> toml_string_value(std::string_view text, std::string_view key);

// One line per entry of `table` in document order: the key as the document wrote it (a key that needs
// quotes keeps them), " = ", the value's TOML text with the spacing and comment that follow it on its
// line, and a line feed. A table entry is written as an inline table and an array of tables as an
// array of inline tables, so the lines parse back into the same table under a header.
std::string render_key_value_lines(const toml::Item& table);

// render_key_value_lines, trimmed of white space at both ends.
std::string toml_item_to_text(const toml::Item& table);

}  // namespace hl
