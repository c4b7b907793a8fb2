// Writing a table's entries as key/value lines that parse back under a header.

#include "toml/document.h"

namespace hl::toml {
namespace {

void append_inline(std::string& out, const Item& item, bool line);

// A table of any form written as an inline table, so that it parses back where a value stands.
void append_inline_table(std::string& out, const Item& table) {
    if (table.size() == 0) {
        out += "{}";
        return;
    }
    out += "{ ";
    bool first = true;
    for (const Item& entry : table.children()) {
        if (!first) out += ", ";
        first = false;
        out += entry.key_text();
        out += " = ";
        append_inline(out, entry, false);
    }
    out += " }";
}

void append_inline(std::string& out, const Item& item, bool line) {
    Kind kind = item.kind();
    if (kind == Kind::Table || (kind == Kind::InlineTable && item.source().empty())) {
        append_inline_table(out, item);
    } else if (kind == Kind::ArrayOfTables) {
        out += '[';
        bool first = true;
        for (const Item& element : item.children()) {
            if (!first) out += ", ";
            first = false;
            append_inline_table(out, element);
        }
        out += ']';
    } else {
        out += item.source();
        if (line) out += item.trailing();
    }
}

}  // namespace

std::string inline_value_text(const Item& item) {
    std::string out;
    append_inline(out, item, false);
    return out;
}

std::string key_value_lines(const Item& table) {
    std::string out;
    for (const Item& entry : table.children()) {
        out += entry.key_text();
        out += " = ";
        append_inline(out, entry, true);
        out += '\n';
    }
    return out;
}

}  // namespace hl::toml
