/*
 * Finds, indexes and re-renders entries of the document index. Tables with up to small_table
 * entries are searched by walking their child ring. Larger ones go through one open-addressing
 * hash table that every table shares, keyed by parent and name. index runs once for each named
 * node, after add_node has linked it, and find reads the same slots. The other helpers read names,
 * trailing text and line ends from the stored text, and turn keys and strings back into TOML text.
 */
#include "toml/impl.h"

#include <algorithm>

#include "toml/lexer.h"

namespace hl::toml {

// The start value mixes in the parent's index, so the same name under two tables hashes apart.
// Each byte is then folded in with xor and multiply. The final xor brings high bits down, because
// probes keep only the low bits through the mask.
std::uint32_t Impl::hash_of(std::uint32_t parent, std::string_view name) {
    std::uint32_t h = 2166136261u ^ (parent * 0x9E3779B1u);
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h ^ (h >> 15);
}

// A small table's ring is entered at last_child, so the first step lands on the first child, and
// the walk stops after comparing the last one. A larger table probes linearly; an empty slot ends
// the search. A matching hash still needs the same parent and name, since all tables share the
// slots.
std::uint32_t Impl::find(std::uint32_t parent, std::string_view key) const {
    const Node& table = nodes[parent];
    if (table.child_count <= small_table) {
        if (table.last_child == npos) return npos;
        for (std::uint32_t child = table.last_child;;) {
            child = nodes[child].next_sibling;
            if (name(child) == key) return child;
            if (child == table.last_child) return npos;
        }
    }
    std::uint32_t h = hash_of(parent, key);
    auto mask = static_cast<std::uint32_t>(slots.size() - 1);
    for (std::uint32_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.node == npos) return npos;
        if (slot.hash == h && nodes[slot.node].parent == parent && name(slot.node) == key) return slot.node;
    }
}

// Does nothing while the parent has at most small_table children. On the child that takes it past
// (the 9th), all nine are entered, the new one included, because it is already linked. Later
// children are entered one at a time.
void Impl::index(std::uint32_t node) {
    std::uint32_t parent = nodes[node].parent;
    std::uint32_t count = nodes[parent].child_count;
    if (count <= small_table) return;
    // A table that outgrows the linear search enters all its entries at once.
    std::uint32_t adding = count == small_table + 1 ? count : 1;
    // Keeps at most half the slots in use: the size starts at 64 and doubles, and entries are
    // re-placed by their stored hash, so no name is hashed again.
    if (2 * (indexed + adding) > slots.size()) {
        std::size_t size = slots.empty() ? 64 : slots.size();
        while (size < 2 * (indexed + adding)) size *= 2;
        std::vector<Slot> old(size, Slot{0, npos});
        old.swap(slots);
        auto mask = static_cast<std::uint32_t>(size - 1);
        for (const Slot& slot : old) {
            if (slot.node == npos) continue;
            std::uint32_t i = slot.hash & mask;
            while (slots[i].node != npos) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }
    auto mask = static_cast<std::uint32_t>(slots.size() - 1);
    auto put = [&](std::uint32_t child) {
        std::uint32_t h = hash_of(parent, name(child));
        std::uint32_t i = h & mask;
        while (slots[i].node != npos) i = (i + 1) & mask;
        slots[i] = {h, child};
        ++indexed;
    };
    if (adding == 1) {
        put(node);
    } else {
        for (std::uint32_t child = first_child(parent); child != npos; child = next_child(child)) put(child);
    }
}

std::uint32_t Impl::distance(std::uint32_t node, std::uint32_t ancestor) const {
    for (std::uint32_t levels = 0;; node = nodes[node].parent, ++levels) {
        if (node == ancestor) return levels;
        if (node == 0) return npos;
    }
}

std::string_view Impl::arena_name(std::uint32_t node) const {
    auto at = std::lower_bound(arena_names.begin(), arena_names.end(), node,
                               [](const ArenaName& entry, std::uint32_t n) { return entry.node < n; });
    // Relies on arena_names being sorted by node and holding this node; the span indexes into
    // names.
    return std::string_view(names).substr(at->name.begin, at->name.end - at->name.begin);
}

// Only a node that is the value of the key/value line defining it has trailing text. For "a = 1 #
// c\n" the span runs from after "1" to before the line feed: " # c".
Span Impl::trailing(std::uint32_t node) const {
    const Node& n = nodes[node];
    if (n.statement == npos) return {};
    const Statement& statement = statements[n.statement];
    if (statement.type != StatementType::KeyValue || statement.node != node) return {};
    // Only spacing and a comment stand between the value and the line break, which is "\n" or "\r\n".
    std::uint32_t end = statement.line.end;
    if (end > n.source.end && text[end - 1] == '\n') {
        --end;
        if (end > n.source.end && text[end - 1] == '\r') --end;
    }
    return {n.source.end, end};
}

std::string_view Impl::line_end() const {
    std::size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// Quoted parts are decoded by a Lexer that reports positions in the whole text; bare parts run to
// a dot, space or tab. raw keeps the quotes, so `a . "b.c"` yields the names "a" and "b.c".
std::vector<KeyPart> scan_key_parts(std::string_view text, std::uint32_t begin, std::uint32_t end) {
    std::vector<KeyPart> parts;
    const char* base = text.data();
    std::uint32_t q = begin;
    while (q < end) {
        KeyPart part;
        part.raw.begin = q;
        if (text[q] == '"' || text[q] == '\'') {
            Lexer lexer(base, base + q, base + end);
            lexer.scan_string(&part.name);
            q = static_cast<std::uint32_t>(lexer.pos() - base);
        } else {
            while (q < end && text[q] != '.' && text[q] != ' ' && text[q] != '\t') ++q;
            part.name = std::string(text.substr(part.raw.begin, q - part.raw.begin));
        }
        part.raw.end = q;
        parts.push_back(std::move(part));
        while (q < end && (text[q] == ' ' || text[q] == '\t' || text[q] == '.')) ++q;
    }
    return parts;
}

std::string decode_string(std::string_view source) {
    std::string out;
    // Decoding drops delimiters and never makes an escape longer, so the value fits in the
    // source's size.
    out.reserve(source.size());
    Lexer lexer(source.data(), source.data(), source.data() + source.size());
    lexer.scan_string(&out);
    return out;
}

std::string quote_string(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string key_to_text(std::string_view key) {
    // An empty key is never bare, so it gets quotes; "a.b" is quoted because of its dot.
    bool bare = !key.empty();
    for (char c : key) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        bare = bare && ok;
    }
    return bare ? std::string(key) : quote_string(key);
}

}  // namespace hl::toml
