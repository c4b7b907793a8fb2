// Renaming a table's entry in place: only the key parts that name it change.

#include <algorithm>
#include <vector>

#include "toml/document.h"
#include "toml/impl.h"
#include "util/app_error.h"

namespace hl::toml {

void Document::rename_entry(std::string_view table, std::string_view key, std::string_view new_key) {
    const Impl& d = *impl_;
    const std::uint32_t table_node = d.find(0, table);
    if (table_node == npos || d.nodes[table_node].kind != Kind::Table) return;
    const std::uint32_t entry = d.find(table_node, key);
    if (entry == npos) return;
    if (d.find(table_node, new_key) != npos)
        throw AppError::message("cannot rename `" + std::string(key) + "`: `" + std::string(new_key) + "` is taken");

    // Each line that defines something of the entry names it by one key part, unless it stands in a
    // section of the entry itself, where its keys start below it.
    const std::uint32_t entry_depth = key_depth(d, entry);
    std::vector<Span> names;
    for (const Statement& statement : d.statements) {
        const bool header = statement.type == StatementType::Header || statement.type == StatementType::ArrayHeader;
        if (!header && statement.type != StatementType::KeyValue) continue;
        if (!d.is_within(statement.node, entry)) continue;
        std::uint32_t above = 0;
        if (!header) {
            const std::uint32_t section_node = d.sections[statement.section].node;
            if (d.is_within(section_node, entry)) continue;
            above = key_depth(d, section_node);
        }
        const std::vector<KeyPart> parts = scan_key_parts(d.text, statement.key.begin, statement.key.end);
        const std::uint32_t at = entry_depth - above - 1;
        if (at >= parts.size()) throw AppError::message("cannot rename `" + std::string(key) + "` where it is written");
        names.push_back(parts[at].raw);
    }
    if (names.empty())
        throw AppError::message("cannot rename `" + std::string(key) + "`: it is written inside an inline table");
    std::sort(names.begin(), names.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });

    const std::string written = key_to_text(new_key);
    std::string text;
    std::uint32_t from = 0;
    for (const Span& name : names) {
        text += d.slice({from, name.begin});
        text += written;
        from = name.end;
    }
    text += d.slice({from, static_cast<std::uint32_t>(d.text.size())});
    replace_text(std::move(text));
}

}  // namespace hl::toml
