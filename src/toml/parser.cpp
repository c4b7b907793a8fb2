// The TOML 1.0.0 parser: one pass over the text that validates everything and builds the index of
// nodes and statements. Values are checked here and decoded only when they are read.

#include <algorithm>
#include <array>
#include <memory>

#include "toml/impl.h"
#include "toml/lexer.h"
#include "toml/values.h"

namespace hl::toml {
namespace {

// Arrays and inline tables nest by recursion, and readers walk tables recursively, so every item's
// depth below the root is bounded; deeper text is refused instead of exhausting the stack.

constexpr std::array<bool, 256> bare_key_chars = [] {
    // Marks the bytes a bare key may use: ASCII letters, digits, '_' and '-'. is_bare indexes it
    // by unsigned byte, so bytes from 0x80 up are false.
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
    table['_'] = table['-'] = true;
    return table;
}();

bool is_bare(char c) { return bare_key_chars[static_cast<unsigned char>(c)]; }

// One part of the dotted key being parsed; its name lies in the text or, decoded, in Impl::names.
struct Part {
    // The part as written, quotes included; it becomes the node's key_text.
    Span raw;
    // Where the decoded name lies: in names when in_arena, otherwise in the text between any
    // quotes.
    Span name;
    bool in_arena;
};

// A node with its depth below the root, which the parser tracks instead of storing in every node.
struct Level {
    std::uint32_t node;
    // Each key part, array element and inline-table entry adds one level.
    std::uint32_t depth;
};

// Inherits Lexer privately, so string scans and fail share one cursor p_ over the whole text, and
// error positions count from its start.
class Parser : Lexer {
public:
    explicit Parser(Impl& impl)
        : Lexer(impl.text.data(), impl.text.data(), impl.text.data() + impl.text.size()), d_(impl) {}

    void run();

private:
    // run refuses texts too large for this offset to fit.
    std::uint32_t off(const char* q) const { return static_cast<std::uint32_t>(q - base_); }
    std::string_view part_name(const Part& part) const {
        const std::string& store = part.in_arena ? d_.names : d_.text;
        return std::string_view(store).substr(part.name.begin, part.name.end - part.name.begin);
    }
    // Runs from the first part to the end of the last, spaces around dots included; used in error
    // messages.
    std::string_view whole_key() const { return {key_begin_, static_cast<std::size_t>(key_end_ - key_begin_)}; }

    void close_statement(Statement& statement);

    // Needs no end check: the NUL after the text is not a space.
    void skip_ws() {
        while (is_ws(*p_)) ++p_;
    }
    void skip_comment();
    void end_of_line();
    void skip_ws_comments_newlines();

    void parse_key();
    void parse_header(Statement& statement);
    void parse_key_value(Statement& statement);
    void parse_value(Level node);
    void parse_array(Level node);
    void parse_inline_table(Level node);
    Kind parse_number_or_date();
    void parse_time();
    bool looks_like_time() const {
        return is_digit(p_[0]) && is_digit(p_[1]) && p_[2] == ':';
    }

    std::uint32_t add_node(Level parent, const Part* part, Kind kind, TableForm form);
    [[noreturn]] void fail_key(std::string_view what);

    Impl& d_;
    std::vector<Part> parts_;
    const char* key_begin_ = nullptr;
    const char* key_end_ = nullptr;
    // Starts at the root, so lines before any header fill it; each header replaces it.
    Level current_{0, 0};  // the table that key/value lines fill
    // Index of the statement being parsed; add_node stamps it on each node made meanwhile.
    std::uint32_t statement_ = 0;
};

// Accepts tab, printable ASCII and valid UTF-8. Stops before a LF or CRLF, leaving it to the
// caller, and refuses a lone CR or any other control byte.
void Parser::skip_comment() {
    ++p_;  // '#'
    for (;;) {
        while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != 0x7F && static_cast<unsigned char>(*p_) < 0x80) ++p_;
        if (p_ >= end_) return;
        auto c = static_cast<unsigned char>(*p_);
        if (c == '\t') ++p_;
        else if (c >= 0x80) scan_utf8();
        else if (c == '\n' || (c == '\r' && p_[1] == '\n')) return;
        else fail(p_, "control character in a comment");
    }
}

// After a statement only spaces and a comment may come before the line break; end of text also
// ends the line.
void Parser::end_of_line() {
    skip_ws();
    if (*p_ == '#') skip_comment();
    if (p_ >= end_) return;
    if (*p_ == '\n') ++p_;
    else if (*p_ == '\r' && p_[1] == '\n') p_ += 2;
    else fail(p_, "expected a line break or a comment");
}

// Arrays use this between elements, so they may span lines and hold comments; inline tables skip
// only spaces and stay on one line.
void Parser::skip_ws_comments_newlines() {
    for (;;) {
        skip_ws();
        if (*p_ == '#') skip_comment();
        if (p_ < end_ && *p_ == '\n') ++p_;
        else if (p_ < end_ && *p_ == '\r' && p_[1] == '\n') p_ += 2;
        else return;
    }
}

// The reason names the whole key as written: "{}" in `reason` stands for it.
void Parser::fail_key(std::string_view reason) {
    // The key is cut to 200 bytes. Every reason passed here holds "{}", and the error points at
    // the key's start.
    std::string key = "`" + std::string(whole_key().substr(0, 200)) + "`";
    std::string text(reason);
    text.replace(text.find("{}"), 2, key);
    fail(key_begin_, text);
}

// Fills parts_ with each part of a dotted key and sets key_begin_ and key_end_. Spaces may
// surround dots, and the cursor ends after any spaces that follow the key.
void Parser::parse_key() {
    parts_.clear();
    key_begin_ = p_;
    for (;;) {
        Part part{};
        const char* start = p_;
        if (*p_ == '"' || *p_ == '\'') {
            // `""` stays an empty key: only a third equal quote makes a multi-line opener.
            if (p_[1] == *p_ && p_[2] == *p_) fail(p_, "a key cannot be a multi-line string");
            // The first scan only validates. Only a key that held an escape is scanned again from
            // its start to decode it into names, so plain quoted keys need no copy.
            bool escaped = scan_string(nullptr);
            if (escaped) {
                std::string name;
                Lexer again(base_, start, end_);
                again.scan_string(&name);
                auto at = static_cast<std::uint32_t>(d_.names.size());
                d_.names += name;
                part = {{off(start), off(p_)}, {at, static_cast<std::uint32_t>(d_.names.size())}, true};
            } else {
                part = {{off(start), off(p_)}, {off(start) + 1, off(p_) - 1}, false};
            }
        } else if (is_bare(*p_)) {
            while (is_bare(*p_)) ++p_;
            part = {{off(start), off(p_)}, {off(start), off(p_)}, false};
        } else {
            // At end of text p_ points at the NUL, which is not a bare-key byte.
            fail(p_, p_ >= end_ ? "expected a key" : "invalid character in a key");
        }
        parts_.push_back(part);
        key_end_ = p_;
        skip_ws();
        if (*p_ != '.') return;
        ++p_;
        skip_ws();
    }
}

// Appends a node and links it as its parent's last child. With a key part, it also records the
// name and enters it in the index. index must come after the linking, because it reads the
// parent's child_count and walks its children.
std::uint32_t Parser::add_node(Level parent, const Part* part, Kind kind, TableForm form) {
    auto id = static_cast<std::uint32_t>(d_.nodes.size());
    // npos means no node, so no node may take that index.
    if (id == npos) fail(p_, "document too large");
    // The new node stands at depth parent.depth + 1; anything deeper than max_depth is refused
    // before recursion goes further.
    if (parent.depth + 1 > max_depth) fail(p_, "tables, arrays and inline tables nest too deeply");
    Node& node = d_.nodes.emplace_back();
    node.parent = parent.node;
    node.kind = kind;
    node.form = form;
    node.statement = statement_;
    Node& up = d_.nodes[parent.node];
    // A first child's ring holds only itself. Otherwise the node goes between the last child and
    // the first: with children 5 and 7 (7.next = 5), adding 9 sets 9.next = 5 and 7.next = 9, and
    // 9 becomes last_child.
    if (up.last_child == npos) {
        node.next_sibling = id;
    } else {
        Node& last = d_.nodes[up.last_child];
        node.next_sibling = last.next_sibling;
        last.next_sibling = id;
    }
    up.last_child = id;
    ++up.child_count;
    if (part) {
        node.key_text = part->raw;
        node.name_in_arena = part->in_arena;
        // Node ids only grow, so arena_names stays sorted by node for arena_name's binary search.
        if (part->in_arena) d_.arena_names.push_back({id, part->name});
        d_.index(id);
    }
    return id;
}

void Parser::run() {
    // Node 0 is the root table, and section 0 holds the lines before the first header.
    d_.nodes.emplace_back().form = TableForm::Root;
    d_.sections.push_back({0, 0, 0, 0});  // the root section
    // Offsets are 32-bit; a text this large is refused before any offset is taken.
    if (d_.text.size() >= 0xFFFFFF00u) fail(base_, "document too large");
    // A byte-order mark is skipped for parsing, but the first statement's line still starts at
    // byte 0 and takes it in.
    if (d_.text.starts_with("\xEF\xBB\xBF")) p_ += 3;
    d_.body_begin = off(p_);
    const char* line_start = base_;
    while (p_ < end_) {
        statement_ = static_cast<std::uint32_t>(d_.statements.size());
        // Filled in place: a statement built on the stack and copied in stalls on its partial stores.
        Statement& statement = d_.statements.emplace_back();
        skip_ws();
        // Trailing spaces at the end of the text make a blank statement: with nothing left, the
        // position is read as a line break.
        char c = p_ < end_ ? *p_ : '\n';
        if (c == '\n' || (c == '\r' && p_[1] == '\n')) {
            statement.type = StatementType::Blank;
        } else if (c == '#') {
            statement.type = StatementType::Comment;
        } else if (c == '[') {
            parse_header(statement);
        } else {
            parse_key_value(statement);
        }
        end_of_line();
        // The line runs from the previous statement's end. It includes leading spaces, the line
        // break and every line a multi-line value covers.
        statement.line = {off(line_start), off(p_)};
        close_statement(statement);
        line_start = p_;
    }
    // A text holding only a byte-order mark gets one blank statement over it, so those bytes still
    // lie in a statement.
    if (d_.statements.empty() && d_.body_begin > 0) {
        statement_ = 0;
        Statement& bom = d_.statements.emplace_back();
        bom.line = {0, d_.body_begin};
        close_statement(bom);
    }
    // Closes the last open section at the statement count.
    d_.sections.back().end = static_cast<std::uint32_t>(d_.statements.size());
}

// Sections are closed as their statements come, so no second pass reads the statements back.
void Parser::close_statement(Statement& statement) {
    // A header ends the open section at its own index and opens one whose core_end starts past the
    // header. A key/value moves core_end past itself; blanks and comments leave it alone, so
    // trivia after the last key/value lies between core_end and end. For "a=1", blank, "[t]",
    // "b=2", comment: root {0, 1, 2}, then {2, 4, 5, t}.
    std::uint32_t i = statement_;
    if (statement.type == StatementType::Header || statement.type == StatementType::ArrayHeader) {
        d_.sections.back().end = i;
        d_.sections.push_back({i, i + 1, 0, statement.node});
    } else if (statement.type == StatementType::KeyValue) {
        d_.sections.back().core_end = i + 1;
    }
    // Taken after any push, so a header belongs to the section it opens.
    statement.section = static_cast<std::uint32_t>(d_.sections.size() - 1);
}

void Parser::parse_header(Statement& statement) {
    ++p_;
    // Only "[[" with nothing between the brackets makes an array header.
    bool array = *p_ == '[';
    if (array) ++p_;
    skip_ws();
    parse_key();
    if (*p_ != ']' || (array && p_[1] != ']')) fail(p_, array ? "expected `]]`" : "expected `]`");
    p_ += array ? 2 : 1;
    statement.type = array ? StatementType::ArrayHeader : StatementType::Header;
    statement.key = {off(key_begin_), off(key_end_)};

    // Walk to the parent: missing tables are implicit; arrays of tables lead into their last element.
    Level table{0, 0};
    // Every part but the last is walked. A missing one becomes an Implicit table with no defining
    // statement.
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
        std::uint32_t child = d_.find(table.node, part_name(parts_[i]));
        if (child == npos) {
            child = add_node(table, &parts_[i], Kind::Table, TableForm::Implicit);
            d_.nodes[child].statement = npos;
        } else if (d_.nodes[child].kind == Kind::ArrayOfTables) {
            // An array of tables leads into its last element. Depth grows once more, since the
            // element sits one level below the array.
            child = d_.nodes[child].last_child;
            ++table.depth;
        } else if (d_.nodes[child].kind != Kind::Table) {
            fail_key("table {} goes through a value that is not a table");
        }
        table = {child, table.depth + 1};
    }
    const Part& last = parts_.back();
    std::uint32_t node = d_.find(table.node, part_name(last));
    std::uint32_t depth = table.depth + 1;
    // Each array header adds a new element table, creating the array on first use; the element
    // becomes the current table.
    if (array) {
        if (node == npos) node = add_node(table, &last, Kind::ArrayOfTables, TableForm::None);
        else if (d_.nodes[node].kind != Kind::ArrayOfTables) fail_key("{} is defined already and is not an array of tables");
        node = add_node({node, depth++}, nullptr, Kind::Table, TableForm::ArrayElement);
    } else if (node == npos) {
        node = add_node(table, &last, Kind::Table, TableForm::Header);
    } else if (d_.nodes[node].kind == Kind::Table && d_.nodes[node].form == TableForm::Implicit) {
        d_.nodes[node].form = TableForm::Header;
        d_.nodes[node].statement = statement_;
    } else {
        fail_key("table {} is defined already");
    }
    statement.node = node;
    current_ = {node, depth};
}

void Parser::parse_key_value(Statement& statement) {
    parse_key();
    statement.type = StatementType::KeyValue;
    statement.key = {off(key_begin_), off(key_end_)};
    if (*p_ != '=') fail(p_, "expected `=` after a key");
    ++p_;
    skip_ws();

    // Dotted keys make tables of their own; they extend only tables made the same way.
    Level table = current_;
    // Starts from current_. Under [a], after `b.c = 1`, `b.d = 2` extends b, but a later [a.b]
    // fails as already defined.
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
        std::uint32_t child = d_.find(table.node, part_name(parts_[i]));
        if (child == npos) child = add_node(table, &parts_[i], Kind::Table, TableForm::Dotted);
        else if (d_.nodes[child].kind != Kind::Table || d_.nodes[child].form != TableForm::Dotted)
            fail_key("key {} extends a table that is defined elsewhere");
        table = {child, table.depth + 1};
    }
    // The leaf is made before its value is parsed, so an array's or inline table's children link
    // under it; parse_value sets its kind.
    if (d_.find(table.node, part_name(parts_.back())) != npos) fail_key("duplicate key {}");
    std::uint32_t leaf = add_node(table, &parts_.back(), Kind::String, TableForm::None);
    parse_value({leaf, table.depth + 1});
    statement.node = leaf;
}

// Dispatches on the first byte; source keeps the value's raw text, which is decoded only when
// read.
void Parser::parse_value(Level node) {
    const char* start = p_;
    Kind kind;
    char c = p_ < end_ ? *p_ : '\0';
    if (c == '"' || c == '\'') {
        scan_string(nullptr);
        kind = Kind::String;
    } else if (c == 't' && p_[1] == 'r' && p_[2] == 'u' && p_[3] == 'e') {
        p_ += 4;
        kind = Kind::Boolean;
    } else if (c == 'f' && p_[1] == 'a' && p_[2] == 'l' && p_[3] == 's' && p_[4] == 'e') {
        p_ += 5;
        kind = Kind::Boolean;
    } else if (c == '[') {
        parse_array(node);
        kind = Kind::Array;
    } else if (c == '{') {
        parse_inline_table(node);
        kind = Kind::InlineTable;
    } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
        kind = parse_number_or_date();
    } else {
        fail(p_, "expected a value");
    }
    Node& n = d_.nodes[node.node];
    n.kind = kind;
    n.source = {off(start), off(p_)};
}

// Elements are nodes without key parts, so they are never indexed and are reached only through the
// child ring. A comma before ']' is allowed, and "[]" has no elements.
void Parser::parse_array(Level node) {
    d_.nodes[node.node].kind = Kind::Array;
    ++p_;
    for (;;) {
        skip_ws_comments_newlines();
        if (*p_ == ']') break;
        std::uint32_t element = add_node(node, nullptr, Kind::String, TableForm::None);
        parse_value({element, node.depth + 1});
        skip_ws_comments_newlines();
        if (*p_ == ',') {
            ++p_;
            continue;
        }
        if (*p_ == ']') break;
        fail(p_, "expected `,` or `]` in an array");
    }
    ++p_;
}

// An empty "{}" returns at once. After a comma only spaces are skipped and a key must follow, so a
// trailing comma fails in parse_key.
void Parser::parse_inline_table(Level node) {
    d_.nodes[node.node].kind = Kind::InlineTable;
    ++p_;
    skip_ws();
    if (*p_ == '}') {
        ++p_;
        return;
    }
    for (;;) {
        parse_key();
        if (*p_ != '=') fail(p_, "expected `=` after a key");
        ++p_;
        skip_ws();
        Level table = node;
        for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
            std::uint32_t child = d_.find(table.node, part_name(parts_[i]));
            // Dotted keys here make InlineTable nodes of form Dotted, and only such keys may
            // extend them.
            if (child == npos) child = add_node(table, &parts_[i], Kind::InlineTable, TableForm::Dotted);
            else if (d_.nodes[child].kind != Kind::InlineTable || d_.nodes[child].form != TableForm::Dotted)
                fail_key("key {} extends a table that is defined elsewhere");
            table = {child, table.depth + 1};
        }
        if (d_.find(table.node, part_name(parts_.back())) != npos) fail_key("duplicate key {}");
        std::uint32_t leaf = add_node(table, &parts_.back(), Kind::String, TableForm::None);
        parse_value({leaf, table.depth + 1});
        skip_ws();
        if (*p_ == ',') {
            ++p_;
            skip_ws();
            continue;
        }
        if (*p_ == '}') break;
        fail(p_, "expected `,` or `}` in an inline table");
    }
    ++p_;
}

void Parser::parse_time() {
    // HH:MM:SS with optional fraction; the caller has seen HH:.
    const char* start = p_;
    if (!(is_digit(p_[3]) && is_digit(p_[4]) && p_[5] == ':' && is_digit(p_[6]) && is_digit(p_[7])))
        fail(start, "invalid time: expected HH:MM:SS");
    int hour = (p_[0] - '0') * 10 + (p_[1] - '0');
    int minute = (p_[3] - '0') * 10 + (p_[4] - '0');
    int second = (p_[6] - '0') * 10 + (p_[7] - '0');
    // A second of 60 is accepted; the fraction needs one digit or more and may be any length.
    if (hour > 23 || minute > 59 || second > 60) fail(start, "invalid time");
    p_ += 8;
    if (*p_ == '.') {
        ++p_;
        if (!is_digit(*p_)) fail(p_, "expected digits after the decimal point");
        while (is_digit(*p_)) ++p_;
    }
}

Kind Parser::parse_number_or_date() {
    const char* start = p_;
    // Four digits and '-' mean a date; the day is checked against days_in_month for that year and
    // month.
    if (is_digit(p_[0]) && is_digit(p_[1]) && is_digit(p_[2]) && is_digit(p_[3]) && p_[4] == '-') {
        if (!(is_digit(p_[5]) && is_digit(p_[6]) && p_[7] == '-' && is_digit(p_[8]) && is_digit(p_[9])))
            fail(start, "invalid date: expected YYYY-MM-DD");
        int year = (p_[0] - '0') * 1000 + (p_[1] - '0') * 100 + (p_[2] - '0') * 10 + (p_[3] - '0');
        int month = (p_[5] - '0') * 10 + (p_[6] - '0');
        int day = (p_[8] - '0') * 10 + (p_[9] - '0');
        if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) fail(start, "invalid date");
        p_ += 10;
        bool time = false;
        if ((*p_ == 'T' || *p_ == 't')) {
            ++p_;
            if (!looks_like_time()) fail(p_, "invalid time: expected HH:MM:SS");
            time = true;
        } else if (*p_ == ' ' && is_digit(p_[1]) && is_digit(p_[2]) && p_[3] == ':') {
            ++p_;
            time = true;
        }
        if (!time) return Kind::LocalDate;
        parse_time();
        // Z or z, or a ±HH:MM offset, makes an offset date-time; without either it is a local
        // date-time.
        if (*p_ == 'Z' || *p_ == 'z') {
            ++p_;
            return Kind::OffsetDateTime;
        }
        if (*p_ == '+' || *p_ == '-') {
            const char* offset = p_;
            if (!(is_digit(p_[1]) && is_digit(p_[2]) && p_[3] == ':' && is_digit(p_[4]) && is_digit(p_[5])))
                fail(offset, "invalid time offset");
            int hours = (p_[1] - '0') * 10 + (p_[2] - '0');
            int minutes = (p_[4] - '0') * 10 + (p_[5] - '0');
            if (hours > 23 || minutes > 59) fail(offset, "invalid time offset");
            p_ += 6;
            return Kind::OffsetDateTime;
        }
        return Kind::LocalDateTime;
    }
    if (looks_like_time()) {
        parse_time();
        return Kind::LocalTime;
    }
    while (p_ < end_ && (is_bare(*p_) || *p_ == '.' || *p_ == '+')) ++p_;
    auto token = std::string_view(start, static_cast<std::size_t>(p_ - start));
    switch (classify_number(token)) {
        case NumberClass::Integer: return Kind::Integer;
        case NumberClass::Float: return Kind::Float;
        case NumberClass::OutOfRange: fail(start, "integer out of range");
        case NumberClass::Invalid: break;
    }
    fail(start, "invalid number");
}

}  // namespace

// The text is moved into the Impl before the Parser is built, because the Lexer keeps pointers
// into that buffer; once run returns, the index is shared read-only.
std::shared_ptr<const Impl> parse_impl(std::string text) {
    auto impl = std::make_shared<Impl>();
    impl->text = std::move(text);
    Parser(*impl).run();
    return impl;
}

}  // namespace hl::toml
