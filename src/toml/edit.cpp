// Editing a document: whole logical lines are dropped or inserted (or one value is replaced), the new
// text is assembled from the untouched lines, and the result is parsed again.

#include <algorithm>

#include "toml/document.h"
#include "toml/impl.h"
#include "util/app_error.h"

namespace hl::toml {
namespace {

bool is_header(const Statement& statement) {
    return statement.type == StatementType::Header || statement.type == StatementType::ArrayHeader;
}

// Where a statement's own text begins: a byte-order mark belongs to the document, not to its first line.
std::uint32_t line_begin(const Impl& d, const Statement& statement) { return std::max(statement.line.begin, d.body_begin); }

// A statement's text with its line end made `eol` (one is added when it had none).
std::string with_line_end(std::string_view line, std::string_view eol) {
    // Either line end is stripped before `eol` is added. For example, "a = 1\r\n" with eol "\n"
    // gives "a = 1\n", and "a = 1" with no line end gives "a = 1\n".
    if (line.ends_with("\r\n")) line.remove_suffix(2);
    else if (line.ends_with('\n')) line.remove_suffix(1);
    std::string out(line);
    out += eol;
    return out;
}

// Strings go through quote_string. Booleans become the TOML words, and integers their decimal
// text, so -5 gives "-5".
std::string value_text(const NewValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return quote_string(*text);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    return std::to_string(std::get<std::int64_t>(value));
}

// Collects one drop flag per statement and a list of texts to insert before given statements, then
// assembles the new text in build. It only reads the Impl, which must outlive it.
class Editor {
public:
    explicit Editor(const Impl& d) : d_(d), drop_(d.statements.size(), false), eol_(d.line_end()) {}

    std::string_view eol() const { return eol_; }
    const Impl& doc() const { return d_; }

    // Drops every line that defines `node` or anything below it: key/value lines, and header
    // sections up to their last key/value. Returns the first dropped header, or npos.
    std::uint32_t drop_subtree(std::uint32_t node) {
        // Marks `node` and every node below it, using an explicit stack rather than recursion.
        std::vector<bool> inside(d_.nodes.size(), false);
        std::vector<std::uint32_t> stack{node};
        while (!stack.empty()) {
            std::uint32_t n = stack.back();
            stack.pop_back();
            inside[n] = true;
            for (std::uint32_t c = d_.first_child(n); c != npos; c = d_.next_child(c)) stack.push_back(c);
        }
        std::uint32_t first_header = npos;
        for (std::uint32_t i = 0; i < d_.statements.size(); ++i) {
            const Statement& s = d_.statements[i];
            // A header inside the subtree drops its whole section up to core_end. Lines after
            // core_end stay, and tidy handles any blank lines among them.
            if (s.type == StatementType::KeyValue && inside[s.node]) {
                drop_[i] = true;
            } else if (is_header(s) && inside[s.node]) {
                // Statements are scanned in order, so this is the first dropped header in the
                // text. place_entry puts the replacement there.
                if (first_header == npos) first_header = i;
                for (std::uint32_t j = i; j < d_.sections[s.section].core_end; ++j) drop_[j] = true;
            }
        }
        return first_header;
    }

    // Drops the comment lines directly above every dropped key/value line or header.
    void drop_attached_comments() {
        // Walks upward from each dropped key/value line or header over kept Comment statements. It
        // stops at a blank line, any other statement, or a line already dropped. For example, two
        // comments directly above a dropped "[a]" are both dropped.
        for (std::uint32_t i = 0; i < d_.statements.size(); ++i) {
            StatementType type = d_.statements[i].type;
            if (!drop_[i] || type == StatementType::Blank || type == StatementType::Comment) continue;
            for (std::uint32_t j = i; j > 0 && !drop_[j - 1] && d_.statements[j - 1].type == StatementType::Comment; --j)
                drop_[j - 1] = true;
        }
    }

    // Where a new section of the table `table` goes: after the last kept section inside it, else at
    // the end of the document.
    std::uint32_t after_sections_of(std::uint32_t table) const {
        // Section 0 holds the root lines before any header, so the scan starts at 1. A later match
        // overwrites an earlier one, so the last kept section inside `table` wins, and the insert
        // lands right after its last key/value.
        std::uint32_t place = npos;
        if (table != npos) {
            for (std::size_t k = 1; k < d_.sections.size(); ++k) {
                const Section& section = d_.sections[k];
                if (!drop_[section.first] && d_.is_within(section.node, table)) place = section.core_end;
            }
        }
        return place == npos ? static_cast<std::uint32_t>(d_.statements.size()) : place;
    }

    // Inserts lines before statement `at`; with `spaced`, a blank line separates them from non-blank
    // neighbours.
    void insert(std::uint32_t at, std::string lines, bool spaced) {
        // The new lines already end with eol_. Inserting between "x = 1" and "[c]" adds eol_ on
        // both sides, giving a blank line above and below.
        if (spaced) {
            std::uint32_t before = kept_before(at);
            std::uint32_t after = kept_from(at);
            if (before != npos && d_.statements[before].type != StatementType::Blank) lines.insert(0, eol_);
            if (after != npos && d_.statements[after].type != StatementType::Blank) lines += eol_;
        }
        // build sorts inserts_ stably, so several inserts at one statement come out in the order
        // they were made.
        inserts_.push_back({at, std::move(lines)});
    }

    // The nearest kept statement before `at`, or npos when every earlier one is dropped.
    std::uint32_t kept_before(std::uint32_t at) const {
        while (at > 0) {
            --at;
            if (!drop_[at]) return at;
        }
        return npos;
    }
    std::uint32_t kept_from(std::uint32_t at) const {
        for (; at < d_.statements.size(); ++at)
            if (!drop_[at]) return at;
        return npos;
    }

    std::string build() {
        // tidy runs first so that the blank lines it drops are skipped below. It reads only the
        // positions of inserts_, so the sort order does not matter to it.
        tidy();
        std::stable_sort(inserts_.begin(), inserts_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The text before body_begin, such as a byte-order mark, is copied once here. line_begin
        // keeps it from being copied again with the first statement.
        std::string out(d_.text.substr(0, d_.body_begin));
        std::size_t next = 0;
        auto emit_inserts = [&](std::uint32_t at) {
            for (; next < inserts_.size() && inserts_[next].first == at; ++next) {
                // When the last kept line had no line end, as at the end of a document without a
                // final newline, a line end is added so the insert starts on its own line. Nothing
                // is added when nothing was written yet.
                if (out.size() > d_.body_begin && out.back() != '\n') out += eol_;
                out += inserts_[next].second;
            }
        };
        for (std::uint32_t i = 0; i < d_.statements.size(); ++i) {
            emit_inserts(i);
            if (drop_[i]) continue;
            out += d_.slice({line_begin(d_, d_.statements[i]), d_.statements[i].line.end});
        }
        emit_inserts(static_cast<std::uint32_t>(d_.statements.size()));
        return out;
    }

private:
    // A removed group of lines takes one of the blank lines around it along, so removing a section
    // from between two blank lines leaves one, and removing the last one leaves no blank tail.
    void tidy() {
        // Handles each run of dropped statements from i up to end.
        auto blank = [&](std::uint32_t i) { return d_.statements[i].type == StatementType::Blank; };
        auto n = static_cast<std::uint32_t>(d_.statements.size());
        for (std::uint32_t i = 0; i < n;) {
            if (!drop_[i]) {
                ++i;
                continue;
            }
            std::uint32_t end = i;
            while (end < n && drop_[end]) ++end;
            // A run with an insert inside it or right after it is being replaced, so its
            // surrounding blank lines stay to space the new text.
            bool replaced = std::any_of(inserts_.begin(), inserts_.end(), [&](const auto& ins) { return ins.first >= i && ins.first <= end; });
            if (!replaced) {
                std::uint32_t before = kept_before(i);
                // When no line is kept before the run, or that line is blank, the blank lines
                // after the run are dropped too. For example, in "a = 1", blank, "[x]", "y = 2",
                // blank, "[z]", dropping [x] and its line also drops the second blank, leaving one
                // blank before [z].
                if (before == npos || blank(before)) {
                    while (end < n && blank(end)) drop_[end++] = true;
                }
                // When nothing is kept after the run, the blank lines before it are dropped, so
                // the document gets no blank tail.
                if (kept_from(end) == npos) {
                    for (std::uint32_t b = before; b != npos && blank(b); b = kept_before(b)) drop_[b] = true;
                }
            }
            i = end;
        }
    }

    const Impl& d_;
    std::vector<bool> drop_;
    std::vector<std::pair<std::uint32_t, std::string>> inserts_;
    std::string eol_;
};

// Root entries are the children of node 0.
std::uint32_t root_entry(const Impl& d, std::string_view key) { return d.find(0, key); }

// The table `table` at the root: absent (npos) or a table; anything else cannot take entries.
std::uint32_t require_table(const Impl& d, std::string_view table) {
    // An absent table gives npos. Callers then build the header from key_to_text(table) and place
    // the section at the end.
    std::uint32_t node = root_entry(d, table);
    if (node != npos && d.nodes[node].kind != Kind::Table)
        throw AppError::message("cannot add a table to `" + std::string(table) + "`: it is not a table");
    return node;
}

// An existing table's key keeps its written text, quotes included, so the new header names it the
// same way the document does.
std::string section_header(const Impl& d, std::uint32_t table_node, std::string_view table, std::string_view key) {
    std::string header = "[";
    header += table_node != npos ? std::string(d.slice(d.nodes[table_node].key_text)) : key_to_text(table);
    header += '.';
    header += key_to_text(key);
    header += ']';
    return header;
}

// Drops the old entry `table`.`key` and places `lines` (starting with their header) where it stood.
void place_entry(Editor& editor, std::uint32_t table_node, std::string_view key, std::string lines) {
    const Impl& d = editor.doc();
    // When the table is absent, there is no old entry to replace.
    std::uint32_t old = table_node != npos ? d.find(table_node, key) : npos;
    std::uint32_t place = npos;
    if (old != npos) {
        // Dropping happens before the place is chosen, so the place is a statement of the old
        // entry.
        std::uint32_t first_header = editor.drop_subtree(old);
        const Node& node = d.nodes[old];
        // A header-form table is replaced at its own header. Any other form is replaced at its
        // first dropped sub-table header. When no header was dropped (only key/value or dotted
        // lines), place stays npos.
        bool own_header = node.kind == Kind::Table && node.form == TableForm::Header;
        place = own_header ? node.statement : first_header;
    }
    // Text that stands where old lines were is not spaced. A new position is spaced from its
    // neighbours.
    if (place != npos) editor.insert(place, std::move(lines), false);
    else editor.insert(editor.after_sections_of(table_node), std::move(lines), true);
}

// The lines of a table of another document, moved under `prefix` (the new key path as text).
std::string copy_table(const Impl& s, std::uint32_t source, std::string_view prefix, std::string_view eol) {
    std::string out;
    // parts[depth] is used below as the first key part under `source`, so depth counts the key
    // parts that name it.
    std::uint32_t depth = key_depth(s, source);
    const Node& node = s.nodes[source];
    auto copy_body = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i)
            out += with_line_end(s.slice({line_begin(s, s.statements[i]), s.statements[i].line.end}), eol);
    };
    // The header line itself is not copied, because the caller writes the new header.
    if (node.form == TableForm::Header) {
        const Statement& header = s.statements[node.statement];
        copy_body(node.statement + 1, s.sections[header.section].core_end);
    } else if (node.form == TableForm::Root) {
        copy_body(0, s.sections[0].core_end);
    } else if (node.form == TableForm::Dotted) {
        for (const Statement& statement : s.statements) {
            if (statement.type != StatementType::KeyValue || !s.is_within(statement.node, source)) continue;
            std::uint32_t section_node = s.sections[statement.section].node;
            if (s.is_within(section_node, source)) continue;
            auto parts = scan_key_parts(s.text, statement.key.begin, statement.key.end);
            std::uint32_t strip = depth - key_depth(s, section_node);
            std::string line(s.slice({line_begin(s, statement), statement.key.begin}));
            line += s.slice({parts[strip].raw.begin, statement.line.end});
            out += with_line_end(line, eol);
        }
    }
    // An implicit table has no lines of its own, so it contributes only its sub-sections. Each
    // sub-section header keeps its text before the key, such as "[" or "[[", and everything after
    // the parts that name `source`. With source a.b and prefix "t.k", "[a.b.c.d] # x" becomes
    // "[t.k.c.d] # x", preceded by a blank line.
    for (std::size_t k = 1; k < s.sections.size(); ++k) {
        const Section& section = s.sections[k];
        if (section.node == source || !s.is_within(section.node, source)) continue;
        const Statement& header = s.statements[section.first];
        auto parts = scan_key_parts(s.text, header.key.begin, header.key.end);
        std::string line(s.slice({line_begin(s, header), header.key.begin}));
        line += prefix;
        line += '.';
        line += s.slice({parts[depth].raw.begin, header.line.end});
        out += eol;
        out += with_line_end(line, eol);
        copy_body(section.first + 1, section.core_end);
    }
    return out;
}

}  // namespace

void Document::replace_text(std::string text) {
    // Unchanged text skips the reparse.
    if (text == impl_->text) return;
    try {
        // When the parse fails, impl_ is never assigned, so the document keeps its previous
        // version.
        impl_ = parse_impl(std::move(text));
    } catch (const ParseError& error) {
        throw AppError::message("the TOML edit would give text that does not parse: " + error.message());
    }
}

void Document::set_root_string(std::string_view key, std::string_view value) {
    const Impl& d = *impl_;
    std::uint32_t node = root_entry(d, key);
    // A value, inline table or array is replaced by splicing only its source span, so the key,
    // spacing and trailing comment stay.
    if (node != npos && d.nodes[node].kind != Kind::Table && d.nodes[node].kind != Kind::ArrayOfTables) {
        Span source = d.nodes[node].source;
        std::string text = d.text.substr(0, source.begin) + quote_string(value) + d.text.substr(source.end);
        replace_text(std::move(text));
        return;
    }
    Editor editor(d);
    if (node != npos) editor.drop_subtree(node);
    std::string line = key_to_text(key) + " = " + quote_string(value);
    line += editor.eol();
    // With root key/values present, the new line follows the last of them. Otherwise it goes
    // first, and a blank line separates it from a header that follows.
    std::uint32_t root_end = d.sections[0].core_end;
    if (root_end > 0) {
        editor.insert(root_end, std::move(line), false);
    } else {
        std::uint32_t after = editor.kept_from(0);
        if (after != npos && is_header(d.statements[after])) line += editor.eol();
        editor.insert(0, std::move(line), false);
    }
    replace_text(editor.build());
}

void Document::replace_value(const Item& value, const NewValue& replacement) {
    // One replacement goes through the batch path, so both are checked the same way.
    const ValueReplacement one[] = {{value, replacement}};
    replace_values(one);
}

void Document::replace_values(std::span<const ValueReplacement> replacements) {
    const Impl& d = *impl_;
    std::vector<std::pair<Span, std::string>> splices;
    splices.reserve(replacements.size());
    for (const ValueReplacement& one : replacements) {
        const Item& value = one.value;
        // The node index and span are only valid for the Impl the Item came from. An item of an
        // older version or of another document is therefore refused.
        if (value.impl_ != impl_ || value.kind() == Kind::Table || value.kind() == Kind::ArrayOfTables ||
            value.kind() == Kind::InlineTable || value.kind() == Kind::Absent)
            throw AppError::message("a TOML value of this document can be replaced, no other item");
        splices.emplace_back(d.nodes[value.node_].source, value_text(one.replacement));
    }
    // After sorting by start, overlapping spans show up as a start before `at`. For example, an
    // array spanning bytes 4 to 10 followed by its element at 8 to 9 is refused.
    std::sort(splices.begin(), splices.end(), [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
    std::string text;
    text.reserve(d.text.size());
    std::uint32_t at = 0;
    for (const auto& [source, replacement] : splices) {
        // One value twice, or an array and a value inside it.
        if (source.begin < at) throw AppError::message("a TOML value can be replaced once in one edit");
        // The bytes between splices are copied unchanged.
        text.append(d.text, at, source.begin - at);
        text += replacement;
        at = source.end;
    }
    text.append(d.text, at, std::string::npos);
    replace_text(std::move(text));
}

void Document::remove_root(std::string_view key, Comments comments) {
    std::uint32_t node = root_entry(*impl_, key);
    if (node == npos) return;
    Editor editor(*impl_);
    editor.drop_subtree(node);
    // Attached comments are found from the drop flags, so this must follow drop_subtree.
    if (comments == Comments::Attached) editor.drop_attached_comments();
    replace_text(editor.build());
}

void Document::make_root_table(std::string_view key, bool with_header) {
    std::uint32_t node = root_entry(*impl_, key);
    // A table of any form is kept. Only an absent key or a non-table is changed.
    if (node != npos && impl_->nodes[node].kind == Kind::Table) return;
    Editor editor(*impl_);
    if (node != npos) editor.drop_subtree(node);
    if (with_header) {
        std::string line = "[" + key_to_text(key) + "]";
        line += editor.eol();
        // Without a header and with nothing dropped, build returns the same text and replace_text
        // does nothing.
        editor.insert(static_cast<std::uint32_t>(impl_->statements.size()), std::move(line), true);
    }
    replace_text(editor.build());
}

void Document::set_table(std::string_view table, std::string_view key, std::span<const NewEntry> entries) {
    const Impl& d = *impl_;
    // Throws before any editing when the root item `table` is not a table.
    std::uint32_t table_node = require_table(d, table);
    Editor editor(d);
    std::string lines = section_header(d, table_node, table, key);
    lines += editor.eol();
    for (const NewEntry& entry : entries) {
        lines += key_to_text(entry.key) + " = " + value_text(entry.value);
        lines += editor.eol();
    }
    place_entry(editor, table_node, key, std::move(lines));
    replace_text(editor.build());
}

void Document::remove_entry(std::string_view table, std::string_view key, Comments comments) {
    const Impl& d = *impl_;
    std::uint32_t table_node = root_entry(d, table);
    if (table_node == npos || d.nodes[table_node].kind != Kind::Table) return;
    std::uint32_t node = d.find(table_node, key);
    if (node == npos) return;
    Editor editor(d);
    editor.drop_subtree(node);
    if (comments == Comments::Attached) editor.drop_attached_comments();
    replace_text(editor.build());
}

void Document::remove_root_if_empty(std::string_view table) {
    std::uint32_t node = root_entry(*impl_, table);
    // Only a table with no children is removed.
    if (node == npos || impl_->nodes[node].kind != Kind::Table || impl_->nodes[node].child_count != 0) return;
    Editor editor(*impl_);
    editor.drop_subtree(node);
    replace_text(editor.build());
}

void Document::insert_table(std::string_view table, std::string_view key, const Item& source) {
    if (!source.is_table()) throw AppError::message("only a table can be inserted as `" + std::string(key) + "`");
    const Impl& s = *source.impl_;
    std::uint32_t deepest = 0;
    // Finds the deepest level below `source`; distance gives npos for nodes not under it.
    for (std::uint32_t n = 0; n < s.nodes.size(); ++n) {
        std::uint32_t below = s.distance(n, source.node_);
        if (below != npos) deepest = std::max(deepest, below);
    }
    // The copy sits at table.key, two levels below the root, so its deepest node lands at 2 +
    // deepest.
    if (2 + deepest > max_depth) throw AppError::message("cannot insert `" + std::string(key) + "`: its tables nest too deeply");
    const Impl& d = *impl_;
    std::uint32_t table_node = require_table(d, table);
    Editor editor(d);
    std::string header = section_header(d, table_node, table, key);
    // The prefix is the header without brackets: "[t.k]" gives "t.k".
    std::string prefix = header.substr(1, header.size() - 2);
    std::string lines = header;
    lines += editor.eol();
    lines += copy_table(*source.impl_, source.node_, prefix, editor.eol());
    place_entry(editor, table_node, key, std::move(lines));
    replace_text(editor.build());
}

void Document::expand_inline_table(std::string_view key) {
    const Impl& d = *impl_;
    std::uint32_t node = root_entry(d, key);
    // Anything other than an inline table is left unchanged.
    if (node == npos || d.nodes[node].kind != Kind::InlineTable) return;
    // table shares impl_, so its entries stay readable while the editor works on the same version.
    const Item table(impl_, node);
    Editor editor(d);
    editor.drop_subtree(node);
    const std::string eol(editor.eol());
    const std::string name = key_to_text(key);
    std::string lines = "[" + name + "]" + eol;
    std::string sections;
    // Plain entries become lines of the "[key]" section. Inline-table entries become their own
    // sections, whose fields are written with inline_value_text, so deeper inline tables stay
    // inline.
    for (const Item& entry : table.children()) {
        if (entry.kind() != Kind::InlineTable) {
            lines += std::string(entry.key_text()) + " = " + inline_value_text(entry) + eol;
            continue;
        }
        sections += eol + "[" + name + "." + std::string(entry.key_text()) + "]" + eol;
        for (const Item& field : entry.children())
            sections += std::string(field.key_text()) + " = " + inline_value_text(field) + eol;
    }
    // The plain section comes first, then the entry sections, each opened by a blank line. All of
    // it goes at the end, spaced.
    editor.insert(static_cast<std::uint32_t>(d.statements.size()), lines + sections, true);
    replace_text(editor.build());
}

}  // namespace hl::toml
