/*
 * Reads a TOML declaration of operations into a Declaration, throwing an error prefixed with a
 * dotted path at the first thing it rejects. Top-level tables named sets, records and forms hold
 * closed sets of texts and result records; every other top-level table is a folder with bodies,
 * args and one table per operation. Each operation's keys are dispatched one by one, its fields
 * are read from a type string or a small table, and cross-checks run once everything is read:
 * operation names unique over all folders, record and form names unique, and every member type
 * resolvable. The remaining public functions derive names for generated code.
 */
#include "tools/operation_codegen/declaration.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "toml/document.h"
#include "util/app_error.h"

namespace hl::codegen {
namespace {

using toml::Item;
using toml::Kind;

// Messages read like "list.fields.id: not an identifier"; being noreturn lets callers such as
// field_type end without a return.
[[noreturn]] void fail(std::string_view where, std::string_view what) {
    throw AppError::message(std::string(where) + ": " + std::string(what));
}

bool is_identifier(std::string_view text) {
    // Empty text and a leading digit are rejected; letters, digits and underscores are allowed
    // elsewhere.
    return !text.empty() && !std::isdigit(static_cast<unsigned char>(text.front())) &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A result is a type name of the page, optionally a list of it.
bool is_result_type(std::string_view text) {
    // Only one "[]" is stripped, so "Provider[]" passes and "Provider[][]" fails.
    if (text.ends_with("[]")) text.remove_suffix(2);
    return is_identifier(text);
}

std::string text_of(const Item& item, std::string_view where) {
    std::optional<std::string> text = item.string();
    if (!text) fail(where, "expected a string");
    return *text;
}

bool flag_of(const Item& item, std::string_view where) {
    std::optional<bool> flag = item.boolean();
    if (!flag) fail(where, "expected true or false");
    return *flag;
}

// Both header-style tables and inline tables are accepted wherever a table is expected.
bool is_any_table(const Item& item) { return item.kind() == Kind::Table || item.kind() == Kind::InlineTable; }

FieldType field_type(std::string_view text, std::string_view where) {
    static const std::pair<std::string_view, FieldType> kTypes[] = {
        {"string", FieldType::Text},           {"string?", FieldType::OptionalText},
        {"string|null?", FieldType::NullableText}, {"bool", FieldType::Flag},
        {"bool?", FieldType::OptionalFlag},    {"string[]", FieldType::TextList},
        {"integer", FieldType::Integer},       {"bytes", FieldType::Bytes},
        {"bytes?", FieldType::OptionalBytes},  {"json", FieldType::Value},
        {"json?", FieldType::OptionalValue},
    };
    // Spellings must match exactly, so "string | null?" with spaces is unknown.
    for (const auto& [name, type] : kTypes)
        if (name == text) return type;
    fail(where, "unknown type \"" + std::string(text) + "\"");
}

FieldRead field_read(std::string_view text, std::string_view where) {
    if (text == "loose") return FieldRead::Loose;
    if (text == "record") return FieldRead::Record;
    if (text == "ignored") return FieldRead::Ignored;
    fail(where, "read is \"loose\", \"record\" or \"ignored\"");
}

// Every field the row reads is read by its type: raw JSON is only for what a record's reader takes.
const Field& checked_field(const Field& field, const std::string& where) {
    // Loose reading with a json type is rejected; json stays allowed for record and ignored
    // fields.
    if (field.read == FieldRead::Loose && (field.type == FieldType::Value || field.type == FieldType::OptionalValue))
        fail(where, "a field the row reads needs a type; json is for fields a record's reader reads or nothing reads");
    return field;
}

Field read_field(const Item& item, const std::string& where) {
    Field field{.name = std::string(item.key())};
    if (!is_identifier(field.name)) fail(where, "not an identifier");
    // The short form is a bare type string such as id = "string"; the long form is a table with
    // type and optionally ts and read.
    if (item.string()) {
        field.type = field_type(*item.string(), where);
        return checked_field(field, where);
    }
    if (!is_any_table(item)) fail(where, "expected a type or a table");
    bool typed = false;
    for (const Item& entry : item.children()) {
        const std::string key(entry.key());
        if (key == "type") {
            field.type = field_type(text_of(entry, where + ".type"), where);
            typed = true;
        } else if (key == "ts") {
            field.ts = text_of(entry, where + ".ts");
        } else if (key == "read") {
            field.read = field_read(text_of(entry, where + ".read"), where);
        } else {
            fail(where, "unknown key \"" + key + "\"");
        }
    }
    // type is required even when ts or read is given.
    if (!typed) fail(where, "a field needs a type");
    return checked_field(field, where);
}

RecordReader read_reader(const Item& item, const std::string& where) {
    if (!is_any_table(item)) fail(where, "expected a table");
    RecordReader reader;
    // Each of the three keys must be present, and the ternary picks which member the text fills.
    for (std::string_view key : {"type", "function", "header"}) {
        const Item entry = item.get(key);
        if (!entry) fail(where, "needs " + std::string(key));
        (key == "type" ? reader.type : key == "function" ? reader.function : reader.header) =
            text_of(entry, where + "." + std::string(key));
    }
    // With all three keys present, a size of 3 rules out any extra key; the presence loop runs
    // first so a missing key is reported as such.
    if (item.size() != 3) fail(where, "only type, function and header");
    return reader;
}

void read_operation_key(Operation& operation, const Item& entry, const std::string& where) {
    const std::string key(entry.key());
    if (key == "access") {
        const std::string access = text_of(entry, where);
        if (access != "read-only" && access != "locked") fail(where, "access is \"read-only\" or \"locked\"");
        // Any access other than the two accepted spellings has already failed, so false here means
        // read-only.
        operation.locked = access == "locked";
    } else if (key == "result") {
        operation.result = text_of(entry, where);
        if (!is_result_type(operation.result)) fail(where, "a result is a type name, optionally with []");
    } else if (key == "page") {
        operation.page = flag_of(entry, where);
    } else if (key == "wrapped") {
        operation.wrapped = text_of(entry, where);
    } else if (key == "record") {
        operation.record = text_of(entry, where);
    } else if (key == "reader") {
        operation.reader = read_reader(entry, where);
    } else if (key == "fields") {
        if (!is_any_table(entry)) fail(where, "expected a table");
        // Each field's error path gets its own name, e.g. "list.fields.id".
        for (const Item& field : entry.children()) operation.fields.push_back(read_field(field, where + "." + std::string(field.key())));
    } else {
        fail(where, "unknown key");
    }
}

Operation read_operation(const Item& item, const std::string& folder) {
    Operation operation{.name = std::string(item.key()), .folder = folder};
    if (!is_identifier(operation.name)) fail(operation.name, "not an identifier");
    bool has_access = false;
    for (const Item& entry : item.children()) {
        read_operation_key(operation, entry, operation.name + "." + std::string(entry.key()));
        // has_access is tracked separately because a default and a read-only operation both leave
        // locked false.
        has_access = has_access || entry.key() == "access";
    }
    if (!has_access) fail(operation.name, "needs access");
    if (operation.result.empty()) fail(operation.name, "needs result");
    const bool reads_record = std::any_of(operation.fields.begin(), operation.fields.end(),
                                          [](const Field& field) { return field.read == FieldRead::Record; });
    // A field with read = "record" is only usable when the operation names a reader.
    if (reads_record && !operation.reader) fail(operation.name, "a field read by the record needs a reader");
    // The generated headers are outside the layer check: a record of another folder would be an edge
    // between folders that no allow-list names.
    if (operation.reader && !operation.reader->header.starts_with(folder + "/"))
        fail(operation.name + ".reader", "the record's header must be in " + folder + "/");
    return operation;
}

std::vector<ClosedSet> read_sets(const Item& table) {
    std::vector<ClosedSet> sets;
    for (const Item& entry : table.children()) {
        ClosedSet set{.name = std::string(entry.key())};
        const std::string where = "sets." + set.name;
        if (!is_identifier(set.name)) fail(where, "not an identifier");
        // An array of tables has another kind and fails here, as does an empty list.
        if (entry.kind() != Kind::Array || entry.size() == 0) fail(where, "expected a list of texts");
        for (const Item& value : entry.children()) set.values.push_back(text_of(value, where));
        sets.push_back(std::move(set));
    }
    return sets;
}

// Serves both records and forms; the path uses the table's own key, so messages say "forms.X" for
// forms.
std::vector<ResultRecord> read_records(const Item& table) {
    std::vector<ResultRecord> records;
    for (const Item& entry : table.children()) {
        ResultRecord record{.name = std::string(entry.key())};
        const std::string where = std::string(table.key()) + "." + record.name;
        if (!is_identifier(record.name)) fail(where, "not an identifier");
        if (!is_any_table(entry) || entry.size() == 0) fail(where, "expected a table of members");
        for (const Item& item : entry.children()) {
            RecordMember member{.name = std::string(item.key())};
            member.type = text_of(item, where + "." + member.name);
            if (!is_identifier(member.name)) fail(where + "." + member.name, "not an identifier");
            // A trailing '?' marks the member optional and is removed: "string?" becomes type
            // "string", optional true; the rest of the type is checked later by
            // check_record_types.
            if (member.type.ends_with("?")) {
                member.optional = true;
                member.type.pop_back();
            }
            record.members.push_back(std::move(member));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Every name a member's type mentions is a builtin, a set or a record, so the page's file stands alone.
void check_record_types(const Declaration& declaration) {
    std::set<std::string> known = {"string", "number", "boolean", "unknown", "null", "TextMap"};
    // Records, forms, sets and builtins share one namespace, so a record named like a set, a
    // builtin or a form fails as declared twice.
    for (const ClosedSet& set : declaration.sets) known.insert(set.name);
    for (const auto& [table, records] : {std::pair{"records", &declaration.records}, std::pair{"forms", &declaration.forms}})
        for (const ResultRecord& record : *records)
            if (!known.insert(record.name).second) fail(std::string(table) + "." + record.name, "declared twice");
    // All names are inserted before members are checked, so a member may name a record declared
    // after it.
    for (const auto& [table, records] : {std::pair{"records", &declaration.records}, std::pair{"forms", &declaration.forms}})
        for (const ResultRecord& record : *records)
            for (const RecordMember& member : record.members) {
                const std::string where = std::string(table) + "." + record.name + "." + member.name;
                const std::vector<std::string> names = type_names(member.type);
                if (names.empty()) fail(where, "expected a type");
                for (const std::string& name : names)
                    if (!known.contains(name)) fail(where, "unknown type \"" + name + "\"");
            }
}

}  // namespace

std::vector<std::string> type_names(std::string_view type) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t bar = type.find('|', start);
        // When no bar remains, npos as the length takes the rest of the text.
        std::string_view part = type.substr(start, bar == std::string_view::npos ? bar : bar - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (part.ends_with("[]")) part.remove_suffix(2);
        // Any part that is not an identifier empties the whole result, e.g. "a||b" or "", while
        // "Provider[] | null" gives Provider and null.
        if (!is_identifier(part)) return {};
        names.emplace_back(part);
        if (bar == std::string_view::npos) return names;
        start = bar + 1;
    }
}

std::string set_constant_name(std::string_view set) {
    std::string name;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // Uppercase letters after the first start a new word: "providerKind" becomes
        // "PROVIDER_KIND" and "ABC" becomes "A_B_C".
        if (i > 0 && std::isupper(static_cast<unsigned char>(set[i]))) name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(set[i])));
    }
    return name;
}

Declaration parse_declaration(std::string_view text) {
    Declaration declaration;
    const toml::Document document = toml::Document::parse(text);
    for (const Item& table : document.root().children()) {
        // These names are reserved only as tables; the same key with any other value falls through
        // and fails as a folder.
        if (table.key() == "sets" && table.is_table()) {
            declaration.sets = read_sets(table);
            continue;
        }
        if (table.key() == "records" && table.is_table()) {
            declaration.records = read_records(table);
            continue;
        }
        if (table.key() == "forms" && table.is_table()) {
            declaration.forms = read_records(table);
            continue;
        }
        Folder folder{.name = std::string(table.key())};
        if (!table.is_table()) fail(folder.name, "expected a folder table");
        for (const Item& entry : table.children()) {
            const std::string key(entry.key());
            if (key == "bodies")
                folder.bodies = text_of(entry, folder.name + ".bodies");
            else if (key == "args")
                folder.args = text_of(entry, folder.name + ".args");
            else if (entry.is_table())
                declaration.operations.push_back(read_operation(entry, folder.name));
            else
                fail(folder.name + "." + key, "unknown key");
        }
        // Both bodies and args are required, and an empty text counts as missing.
        if (folder.bodies.empty() || folder.args.empty()) fail(folder.name, "needs bodies and args");
        declaration.folders.push_back(std::move(folder));
    }
    // Operations come out in name order regardless of folder, and the set then rejects a name used
    // twice, even across folders.
    std::sort(declaration.operations.begin(), declaration.operations.end(),
              [](const Operation& a, const Operation& b) { return a.name < b.name; });
    std::set<std::string> names;
    for (const Operation& operation : declaration.operations)
        if (!names.insert(operation.name).second) fail(operation.name, "declared twice");
    // Runs last so sets, records and forms are all known before any member type is resolved.
    check_record_types(declaration);
    return declaration;
}

std::string args_struct_name(std::string_view operation) {
    std::string name;
    bool upper = true;
    for (char c : operation) {
        // Underscores are dropped and capitalize the next character: "list_providers" gives
        // "ListProvidersArgs"; other characters are kept as written.
        if (c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name + "Args";
}

std::string member_name(std::string_view key) {
    std::string name;
    for (char c : key) {
        // Each uppercase letter becomes an underscore and its lowercase form: "displayName" gives
        // "display_name", and a leading capital gives a leading underscore.
        if (std::isupper(static_cast<unsigned char>(c))) {
            name += '_';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            name += c;
        }
    }
    return name;
}

}  // namespace hl::codegen
