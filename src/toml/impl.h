#pragma once
// The index behind a Document: nodes for every key, value and table, statements for every logical line.
// Private to src/toml.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toml/document.h"

namespace hl::toml {

inline constexpr std::uint32_t npos = 0xFFFFFFFFu;
// The deepest an item may stand below the root (a key part, an array element or an inline table
// entry each go one level down). Writing a table as inline tables keeps every item's depth, so text
// rendered from a table parses back.
inline constexpr std::uint32_t max_depth = 256;

struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool empty() const { return begin == end; }
};

// 40 bytes: a large document's nodes are most of what a parse writes. A table's children form a ring
// through next_sibling, entered at the last one, so appending needs no separate first-child link.
struct Node {
    std::uint32_t parent = npos;
    std::uint32_t last_child = npos;
    std::uint32_t next_sibling = npos;
    std::uint32_t child_count = 0;
    std::uint32_t statement = npos;  // the line that first defined it
    Span key_text;                   // the key part as written; empty for the root and array elements
    Span source;                     // a value's text
    Kind kind = Kind::Table;
    TableForm form = TableForm::None;  // for InlineTable: Dotted when made by a dotted key inside one
    bool name_in_arena = false;        // a quoted key with escapes: its decoded name is in Impl::names
};
// The nodes and statements of a document in blocks of a fixed size, so that a large document's index needs no single
// allocation as large as the whole: the C allocator maps one of those afresh on every parse and the
// parse then faults it in page by page, where blocks come from the heap and are reused. Entries never
// move: indices and references stay valid as it grows.
template <class T>
class BlockVector {
public:
    static constexpr std::size_t block_bits = 13;  // 8,192 entries a block
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;
    static constexpr std::size_t prefetch_ahead = 2048 / sizeof(T) + 1;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return blocks_[i >> block_bits][i & (block_size - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> block_bits][i & (block_size - 1)]; }
    T& emplace_back() {
        if (size_ % block_size == 0) blocks_.emplace_back().reserve(block_size);
        std::size_t at = size_++ & (block_size - 1);
        T& entry = blocks_.back().emplace_back();
        // The block's memory was last written by an earlier parse and has left the cache: ask for the
        // lines a few entries ahead now, so writing them does not wait for memory.
        if (at + prefetch_ahead < block_size) __builtin_prefetch(&entry + prefetch_ahead, 1);
        return entry;
    }
    void push_back(const T& value) { emplace_back() = value; }

    class const_iterator {
    public:
        const_iterator(const BlockVector* owner, std::size_t at) : owner_(owner), at_(at) {}
        const T& operator*() const { return (*owner_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const BlockVector* owner_;
        std::size_t at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

enum class StatementType : std::uint8_t { Blank, Comment, KeyValue, Header, ArrayHeader };

// One logical line: from its first byte to the byte after its line end (a value may span lines).
struct Statement {
    Span line;
    Span key;                        // KeyValue and headers: the whole dotted key
    std::uint32_t node = npos;       // KeyValue: the value's node; headers: the table opened
    std::uint32_t section = 0;       // index into Impl::sections
    StatementType type = StatementType::Blank;
};

// The root section (no header) and one section per header, up to the next header.
struct Section {
    std::uint32_t first = 0;     // statement index of the header (or 0 for the root section)
    std::uint32_t core_end = 0;  // after the header and the last key/value; trivia after it is kept
    std::uint32_t end = 0;       // next section's first statement
    std::uint32_t node = 0;      // the table the section fills
};

struct Impl {
    std::string text;
    std::string names;  // decoded keys that are not verbatim in the text
    struct ArenaName {
        std::uint32_t node;
        Span name;  // in names
    };
    std::vector<ArenaName> arena_names;  // by node, ascending
    BlockVector<Node> nodes;  // nodes[0] is the root table
    BlockVector<Statement> statements;
    std::vector<Section> sections;
    // Entries of tables with more than small_table entries, by (parent, name); smaller tables are
    // searched along their child list, which stays in cache.
    struct Slot {
        std::uint32_t hash;
        std::uint32_t node;
    };
    static constexpr std::uint32_t small_table = 8;
    std::vector<Slot> slots;
    std::uint32_t indexed = 0;
    std::uint32_t body_begin = 0;      // after a leading byte-order mark

    std::string_view name(std::uint32_t node) const {
        const Node& n = nodes[node];
        if (n.name_in_arena) return arena_name(node);
        // Bare, or quoted without escapes: the name is the key text inside its quotes.
        std::string_view raw = slice(n.key_text);
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) return raw.substr(1, raw.size() - 2);
        return raw;
    }
    std::string_view arena_name(std::uint32_t node) const;
    std::string_view slice(Span span) const { return std::string_view(text).substr(span.begin, span.end - span.begin); }
    // What follows a key/value line's value up to its line end; empty for any other node.
    Span trailing(std::uint32_t node) const;

    std::uint32_t first_child(std::uint32_t node) const {
        std::uint32_t last = nodes[node].last_child;
        return last == npos ? npos : nodes[last].next_sibling;
    }
    // The child after `child` in its table or array, npos after the last.
    std::uint32_t next_child(std::uint32_t child) const {
        return child == nodes[nodes[child].parent].last_child ? npos : nodes[child].next_sibling;
    }

    std::uint32_t find(std::uint32_t parent, std::string_view name) const;
    static std::uint32_t hash_of(std::uint32_t parent, std::string_view name);
    void index(std::uint32_t node);  // enters a new entry, linked to its parent, with its name set
    // Levels from `node` up to `ancestor` (0 when they are the same), npos when it is not below it.
    std::uint32_t distance(std::uint32_t node, std::uint32_t ancestor) const;
    bool is_within(std::uint32_t node, std::uint32_t ancestor) const { return distance(node, ancestor) != npos; }
    std::string_view line_end() const;  // the document's line end: "\r\n" when its first one is
};

// Parses `text` into a complete index; throws ParseError.
std::shared_ptr<const Impl> parse_impl(std::string text);

// One part of a dotted key, as scanned from the text.
struct KeyPart {
    Span raw;
    std::string name;
};
// Number of key parts that name `node` from the root (array elements add none).
inline std::uint32_t key_depth(const Impl& d, std::uint32_t node) {
    std::uint32_t depth = 0;
    for (; node != 0; node = d.nodes[node].parent)
        if (!d.nodes[node].key_text.empty()) ++depth;
    return depth;
}

// Re-scans a dotted key that the parser has accepted.
std::vector<KeyPart> scan_key_parts(std::string_view text, std::uint32_t begin, std::uint32_t end);

// Decodes a string value the parser has accepted (any of the four forms).
std::string decode_string(std::string_view source);

// TOML text for new content.
std::string quote_string(std::string_view value);
std::string key_to_text(std::string_view key);

}  // namespace hl::toml
