#pragma once
// The properties that the fuzz target checks on every input, shared with the test that replays the
// inputs that once broke one of them. For any bytes, parsing gives a document or a ParseError. For an
// accepted text: its lines tile the text exactly, every value decodes, the key/value lines of every
// table parse back under a header, and each edit the program makes either succeeds with text that
// parses and holds what the edit asked for, or refuses with an AppError of its own (never because
// its text would not parse).

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "toml/document.h"
#include "toml/impl.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl::toml::properties {

struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#define holds(ok) \
    do { \
        if (!(ok)) throw ::hl::toml::properties::Broken("property at line " + std::to_string(__LINE__) + ": " #ok); \
    } while (0)

inline void visit(const Item& item, int depth) {
    switch (item.kind()) {
        case Kind::String: holds(item.string().has_value()); break;
        case Kind::Integer: holds(item.integer().has_value()); break;
        case Kind::Float: holds(item.floating().has_value()); break;
        case Kind::Boolean: holds(item.boolean().has_value()); break;
        default: break;
    }
    std::size_t count = 0;
    for (const Item& child : item.children()) {
        ++count;
        if (item.kind() == Kind::Table || item.kind() == Kind::InlineTable) holds(item.get(child.key()).key() == child.key());
        visit(child, depth + 1);
    }
    holds(count == item.size());
    if (item.is_table() && item.form() != TableForm::Root) {
        std::string lines = "[server]\n" + key_value_lines(item);
        try {
            Document::parse(lines);
        } catch (const ParseError&) {
            holds(false);  // the key/value lines of a table parse back under a header
        }
    }
}

// The content of an item with keys in sorted order and strings decoded, for comparing tables that
// were written differently.
inline std::string canonical(const Item& item) {
    switch (item.kind()) {
        case Kind::String: return "s" + *item.string();
        case Kind::Table:
        case Kind::InlineTable: {
            std::map<std::string, std::string> entries;
            for (const Item& entry : item.children()) entries[std::string(entry.key())] = canonical(entry);
            std::string out = "{";
            for (const auto& [key, value] : entries) out += std::to_string(key.size()) + ":" + key + "=" + value + ",";
            return out + "}";
        }
        case Kind::Array:
        case Kind::ArrayOfTables: {
            std::string out = "[";
            for (const Item& element : item.children()) out += canonical(element) + ",";
            return out + "]";
        }
        default: return std::string(item.source());
    }
}

// Runs an edit on a copy; true when it succeeded (and then its text parses).
inline bool edit(const Document& original, Document& document, const std::function<void(Document&)>& change) {
    document = original;
    try {
        change(document);
    } catch (const AppError& error) {
        holds(!error.text().starts_with("the TOML edit would give"));
        return false;
    }
    holds(Document::parse(document.text()).text() == document.text());
    return true;
}

// Checks every property on `text`; throws Broken naming the first one that does not hold.
inline void check_all(const std::string& text) {
    std::shared_ptr<const Impl> impl;
    try {
        impl = parse_impl(text);
    } catch (const ParseError& error) {
        holds(!error.message().empty());
        return;
    }
    // The statements cover the text exactly, so printing them gives the input back.
    std::string printed;
    std::uint32_t at = 0;
    for (const auto& statement : impl->statements) {
        holds(statement.line.begin == at && statement.line.end > statement.line.begin);
        printed += impl->slice(statement.line);
        at = statement.line.end;
    }
    holds(printed == text);

    Document document = Document::parse(text);
    holds(document.text() == text);
    visit(document.root(), 0);

    // Edits of the keys the program edits, and of the document's own first keys.
    std::string first_root, first_entry;
    first_root = "model_providers";
    first_entry = "x";
    for (const Item& entry : document.root().children()) {
        first_root = std::string(entry.key());
        for (const Item& inner : entry.children()) {
            first_entry = std::string(inner.key());
            break;
        }
        break;
    }
    Document result;
    if (edit(document, result, [](Document& d) { d.set_root_string("model", "gpt\n\"x\""); }))
        holds(result.get("model").string() == "gpt\n\"x\"");
    if (edit(document, result, [&](Document& d) { d.set_root_string(first_root, "v"); }))
        holds(result.get(first_root).string() == "v");
    if (edit(document, result, [&](Document& d) { d.remove_root(first_root); })) holds(!result.get(first_root));
    if (edit(document, result, [&](Document& d) { d.make_root_table(first_root, true); }))
        holds(result.get(first_root).is_table());
    const std::vector<NewEntry> entries = {{"name", std::string("n")}, {"a b", true}};
    if (edit(document, result, [&](Document& d) {
            d.make_root_table(first_root, false);
            d.set_table(first_root, first_entry, entries);
        })) {
        Item table = result.get(first_root).get(first_entry);
        holds(table.is_table() && table.size() == 2 && table.string_member("name") == "n" && table.get("a b").boolean() == true);
    }
    if (edit(document, result, [&](Document& d) {
            d.remove_entry(first_root, first_entry);
            d.remove_root_if_empty(first_root);
        })) {
        holds(!result.get(first_root).get(first_entry) || !document.get(first_root).is_table());
    }
    Document source = Document::parse("[server]\ncommand = \"c\"\n[server.env]\nA = \"1\"\n[[server.t]]\n");
    if (edit(document, result, [&](Document& d) {
            d.make_root_table(first_root, true);
            d.insert_table(first_root, first_entry, source.get("server"));
        })) {
        holds(canonical(result.get(first_root).get(first_entry)) == canonical(source.get("server")));
    }
    // A table of the document itself, copied under another key, keeps its content.
    Item first = document.get(first_root);
    if (first.is_table()) {
        for (const Item& entry : first.children()) {
            if (!entry.is_table()) continue;
            if (edit(document, result, [&](Document& d) { d.insert_table("copied", entry.key(), entry); }))
                holds(canonical(result.get("copied").get(entry.key())) == canonical(entry));
            break;
        }
    }
}

#undef holds

}  // namespace hl::toml::properties
