#pragma once
// The operation declaration (src/lib/operations.toml) as the generator reads it: every key checked, so
// a misspelt one stops the build instead of being skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl::codegen {

enum class FieldType {
    Text,
    OptionalText,
    NullableText,
    Flag,
    OptionalFlag,
    TextList,
    Integer,
    Bytes,
    OptionalBytes,
    Value,
    OptionalValue
};

// How the C++ side gets a field: the row reads it into the struct, the operation's reader reads it into
// the record, or nothing reads it (the page sends it all the same). No body gets the JSON as received.
enum class FieldRead { Loose, Record, Ignored };

struct Field {
    std::string name;  // the JSON key, as the page spells it
    FieldType type = FieldType::Text;
    FieldRead read = FieldRead::Loose;
    std::optional<std::string> ts;  // the page's type where it says more than `type`
};

// The C++ record a row reads the whole record into.
struct RecordReader {
    std::string type;
    std::string function;
    std::string header;
};

struct Operation {
    std::string name;
    std::string folder;
    bool locked = false;
    std::string result;
    bool page = true;
    std::optional<std::string> wrapped;
    std::optional<std::string> record;
    std::optional<RecordReader> reader;
    std::vector<Field> fields;
};

struct Folder {
    std::string name;
    std::string bodies;  // the header declaring the folder's operation bodies
    std::string args;    // the header generated for their argument structs
};

// A closed set of texts the page chooses from ([sets]).
struct ClosedSet {
    std::string name;                 // the page's type, "WireApi"
    std::vector<std::string> values;  // in the file's order
};

// One member of a result record: its page type (string, number, boolean, unknown, null, TextMap (texts
// by text), a set, a record; each optionally with [], joined with |).
struct RecordMember {
    std::string name;
    std::string type;
    bool optional = false;  // may be absent from the answer
};

// A record the answers carry ([records.Name]), members in the file's order.
struct ResultRecord {
    std::string name;
    std::vector<RecordMember> members;
};

struct Declaration {
    std::vector<Folder> folders;        // in the file's order
    std::vector<Operation> operations;  // sorted by name
    std::vector<ClosedSet> sets;        // in the file's order
    std::vector<ResultRecord> records;  // in the file's order
    std::vector<ResultRecord> forms;    // the records the page sends whole ([forms.Name]), in the file's order
};

// Throws AppError naming the operation and key of the first fault.
Declaration parse_declaration(std::string_view text);

// "switch_provider" -> "SwitchProviderArgs"; "configDir" -> "config_dir".
std::string args_struct_name(std::string_view operation);
std::string member_name(std::string_view key);
// "WireApi" -> "WIRE_API": the page's constant holding a set's values.
std::string set_constant_name(std::string_view set);
// The type names a member's type mentions, "SkillSource | null" -> {"SkillSource", "null"}.
std::vector<std::string> type_names(std::string_view type);

}  // namespace hl::codegen
