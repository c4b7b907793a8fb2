#pragma once
// A lossless TOML 1.0.0 document: the exact text it was parsed from, plus an index of every key, value
// and table with its source span and the way it was written. Printing gives the text back byte for
// byte (line ends, a byte-order mark and a missing final newline included). An edit splices new text
// into the old and parses the result again, so every byte outside the edited item stays as it was and
// an edit never leaves a document that does not parse.
//
// Program code parses through hl::parse_toml_document (util/toml_document.h), which turns a ParseError
// into the program's AppError. Edits throw hl::AppError.

#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include "util/json_fields.h"

namespace hl::toml {

// "TOML parse error at line L, column C" (both from 1, the column in characters), then the offending
// line, a caret under the position and the reason, each on its own line.
class ParseError : public std::exception {
public:
    ParseError(std::string message, std::uint32_t line, std::uint32_t column)
        : message_(std::move(message)), line_(line), column_(column) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    std::uint32_t line() const noexcept { return line_; }
    std::uint32_t column() const noexcept { return column_; }

private:
    std::string message_;
    std::uint32_t line_;
    std::uint32_t column_;
};

enum class Kind : std::uint8_t {
    String,
    Integer,
    Float,
    Boolean,
    OffsetDateTime,
    LocalDateTime,
    LocalDate,
    LocalTime,
    Array,
    InlineTable,
    Table,          // the root, a [header] table, an implicit table or a dotted-key table
    ArrayOfTables,  // [[header]] elements; each element is a Table of form ArrayElement
    Absent,         // a default Item: what a lookup of a missing key gives
};

// How a Table was written. Implicit: exists only through the headers of deeper tables ([a.b] makes a).
enum class TableForm : std::uint8_t { None, Root, Header, Implicit, Dotted, ArrayElement };

struct Impl;

// A read-only view of one item. It keeps the document version it came from alive, so it stays valid
// (showing that version) after the document is edited or destroyed. A default Item is absent.
class Item {
public:
    Item() = default;
    explicit operator bool() const { return impl_ != nullptr; }

    Kind kind() const;
    TableForm form() const;  // None for every kind but Table
    // A table in the program's sense: written with a header, implicit, or dotted. Inline tables,
    // arrays of tables and values are not.
    bool is_table() const;

    // The decoded key of a table entry (empty for the root and for array elements).
    std::string_view key() const;
    // The key as the document wrote it, quotes and escapes included ("a b" stays "\"a b\"").
    std::string_view key_text() const;
    // A value's own source text ("\"x\"", "[1, 2]", "{ a = 1 }"); empty for the table kinds.
    std::string_view source() const;
    // What follows a key/value line's value up to its line end (spacing and a comment), else empty.
    std::string_view trailing() const;

    // The decoded value of a scalar of the matching kind, else nothing.
    std::optional<std::string> string() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> floating() const;
    std::optional<bool> boolean() const;

    // An entry of a table or inline table by decoded key; absent when missing or not a table kind.
    Item get(std::string_view key) const;
    // get(key).string(): the string member of a table entry.
    std::optional<std::string> string_member(std::string_view key) const;

    class Iterator;
    class Children;
    // The entries of a table or inline table in document order (order of first definition), the
    // elements of an array or array of tables; empty for scalars.
    Children children() const;
    std::size_t size() const;

private:
    friend class Document;
    friend struct Impl;
    Item(std::shared_ptr<const Impl> impl, std::uint32_t node) : impl_(std::move(impl)), node_(node) {}
    std::shared_ptr<const Impl> impl_;
    std::uint32_t node_ = 0;
};

class Item::Iterator {
public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Item operator*() const { return Item(impl_, node_); }
    Iterator& operator++();
    Iterator operator++(int) { auto copy = *this; ++*this; return copy; }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

private:
    friend class Item;
    Iterator(std::shared_ptr<const Impl> impl, std::uint32_t node) : impl_(std::move(impl)), node_(node) {}
    std::shared_ptr<const Impl> impl_;
    std::uint32_t node_ = 0;
};

class Item::Children {
public:
    Iterator begin() const { return first_; }
    Iterator end() const { return {}; }

private:
    friend class Item;
    explicit Children(Iterator first) : first_(std::move(first)) {}
    Iterator first_;
};

// A value the program writes: strings become basic strings with TOML's escapes (control characters
// and U+007F escaped).
using NewValue = std::variant<std::string, bool, std::int64_t>;
struct NewEntry {
    std::string key;  // written bare when it holds only ASCII letters, digits, "_" and "-"; else quoted
    NewValue value;
};
// A value of a document and what is to stand in its place.
struct ValueReplacement {
    Item value;
    NewValue replacement;
};

// Whether a removal also takes the comment lines that belong to what it removes: the run of
// comment-only lines directly above each removed line or section header, up to a blank line or
// anything else.
enum class Comments : std::uint8_t { Keep, Attached };

class Document {
public:
    Document();  // the empty document
    // Parses TOML 1.0.0; throws ParseError. A leading byte-order mark is kept but not parsed. Items more
    // than 256 levels below the root (key parts, array elements, inline table entries) are refused.
    static Document parse(std::string_view text);
    // The same, keeping `text` itself: a file just read is not copied again.
    static Document parse(std::string&& text);
    static Document parse(const char* text) { return parse(std::string_view(text)); }

    // The document as text: byte for byte what was parsed, with the edits spliced in.
    const std::string& text() const;
    Item root() const;
    Item get(std::string_view key) const { return root().get(key); }

    // Edits. Each changes only the bytes of the item it edits (and the line breaks around an item it
    // adds or removes); new lines use the document's own line end. Failures throw hl::AppError.

    // Root `key` = "value". An existing key/value keeps its place, key text and spacing, only the value
    // is replaced (whatever its type). A key that is a table of any form is removed and written anew.
    // A new key goes after the last root key/value, before the first table header.
    void set_root_string(std::string_view key, std::string_view value);
    // Replaces the value `value` (a scalar or array of this document, at any depth, inline tables
    // included) by `replacement`; every other byte stays, the key and the spacing around it too.
    void replace_value(const Item& value, const NewValue& replacement);
    // The same for many values at once, in any order, with one parse of the result: a rule that edits
    // thousands of tables costs one pass, not one per table. A value named twice is refused.
    void replace_values(std::span<const ValueReplacement> replacements);
    // Removes the root item `key` with everything that defines it; nothing when it is absent.
    void remove_root(std::string_view key, Comments comments = Comments::Keep);
    // Makes the root item `key` a table when it is absent or not a table (inline table, array of
    // tables, value), removing what stood there. With a header, an empty "[key]" section is added at
    // the end; without, nothing is written and the table appears once it gets an entry (set_table or
    // insert_table). A table that exists already is left as it is.
    void make_root_table(std::string_view key, bool with_header);
    // Replaces the entry `table`.`key` by a table holding `entries` in that order. Everything that
    // defined the old entry goes (its header section, its sub-table sections wherever they stand,
    // dotted lines, an inline or plain value). The new "[table.key]" section takes the place of the old
    // header section when there was one, else follows the last section of `table`, else ends the
    // document. The root item `table` must be a table or absent.
    void set_table(std::string_view table, std::string_view key, std::span<const NewEntry> entries);
    // Removes the entry `table`.`key` with everything below it; nothing when it is absent or when
    // `table` is not a table (make_root_table first).
    void remove_entry(std::string_view table, std::string_view key, Comments comments = Comments::Keep);
    // Removes the root table `table` (its header and any lines of it) when it holds no entries.
    void remove_root_if_empty(std::string_view table);
    // Places a copy of `source` (a table of another document, with its sub-tables and arrays of
    // tables, comments and layout) as the entry `table`.`key`, replacing what was there as set_table
    // does. `source` must be a table in the program's sense that nests no deeper than the depth limit
    // allows at its new place.
    void insert_table(std::string_view table, std::string_view key, const Item& source);
    // Rewrites the root inline table `key` as a "[key]" section at the end of the document: its plain
    // entries become that section's lines, each entry that is itself an inline table a "[key.entry]"
    // section of its own. Values keep their text; nothing happens unless `key` is an inline table.
    void expand_inline_table(std::string_view key);
    // Renames the entry `table`.`key` to `new_key` wherever the document writes it (its header and its
    // sub-tables' headers, dotted keys, an inline entry's key): every other byte stays where it was,
    // comments included. Nothing when the entry is absent; throws when `new_key` is taken or the entry
    // stands inside an inline table.
    void rename_entry(std::string_view table, std::string_view key, std::string_view new_key);

private:
    explicit Document(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    void replace_text(std::string text);
    std::shared_ptr<const Impl> impl_;
};

// One line per entry of `table` in document order: the key as the document wrote it (a key that needs
// quotes keeps them), " = ", the value's own text with the spacing and comment that follow it on its
// line, and a line feed. A table entry is written as an inline table and an array of tables as an
// array of inline tables, so the lines parse back into the same table under a header.
std::string key_value_lines(const Item& table);

// An item's text where a value stands: a value's own source, a table of any form as an inline table,
// an array of tables as an array of inline tables.
std::string inline_value_text(const Item& item);

}  // namespace hl::toml
