// The operation declaration: a fault in it stops the build with its place named, and the page's map
// spells every argument out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/app_error_assertions.h"
#include "tools/operation_codegen/declaration.h"
#include "tools/operation_codegen/outputs.h"

namespace hl::codegen {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kFolder = "[f]\nbodies = \"f/f_operations.h\"\nargs = \"f/f_args.h\"\n\n";

TEST(OperationDeclaration, AFaultNamesItsOperationAndKey) {
    struct Case {
        std::string operation;
        std::string error;
    };
    const Case cases[] = {
        {"acess = \"locked\"\nresult = \"X\"\n", "op.acess: unknown key"},
        {"access = \"locked\"\nresult = \"X\"\nfields.id = \"text\"\n", "op.fields.id: unknown type \"text\""},
        {"access = \"locked\"\nresult = \"X\"\nfields.id = { type = \"string\", red = \"raw\" }\n",
         "op.fields.id: unknown key \"red\""},
        {"access = \"locked\"\nresult = \"X\"\nfields.id = { type = \"string\", read = \"raw\" }\n",
         "op.fields.id: read is \"loose\", \"record\" or \"ignored\""},
        {"access = \"locked\"\nresult = \"X\"\nfields.id = { type = \"string\", read = \"record\" }\n",
         "op: a field read by the record needs a reader"},
        {"access = \"locked\"\nresult = \"X\"\nfields.ids = \"json\"\n",
         "op.fields.ids: a field the row reads needs a type; json is for fields a record's reader reads or nothing reads"},
        {"access = \"writer\"\nresult = \"X\"\n", "op.access: access is \"read-only\" or \"locked\""},
        {"access = \"locked\"\n", "op: needs result"},
        {"result = \"X\"\n", "op: needs access"},
        {"access = \"locked\"\nresult = \"Promise<X>\"\n", "op.result: a result is a type name, optionally with []"},
        {"access = \"locked\"\nresult = \"X\"\npage = \"yes\"\n", "op.page: expected true or false"},
        {"access = \"locked\"\nresult = \"X\"\nreader = { type = \"T\", function = \"read_t\" }\n", "op.reader: needs header"},
        {"access = \"locked\"\nresult = \"X\"\nreader = { type = \"T\", function = \"read_t\", header = \"g/t.h\" }\n",
         "op.reader: the record's header must be in f/"},
    };
    for (const Case& c : cases) EXPECT_APP_ERROR(parse_declaration(kFolder + "[f.op]\n" + c.operation), c.error) << c.operation;

    EXPECT_APP_ERROR(parse_declaration("[f]\nbodies = \"f/f_operations.h\"\n"), "f: needs bodies and args");
    EXPECT_APP_ERROR(parse_declaration(kFolder + "[f.op]\naccess = \"locked\"\nresult = \"X\"\n[g]\nbodies = \"g.h\"\n"
                                                 "args = \"g_args.h\"\n[g.op]\naccess = \"locked\"\nresult = \"X\"\n"),
                     "op: declared twice");
}

TEST(OperationDeclaration, ResultRecordsNameOnlyKnownTypesAndGiveThePageItsInterfaces) {
    const std::pair<std::string, std::string> faults[] = {
        {"[records.R]\nid = \"Strng\"\n", "records.R.id: unknown type \"Strng\""},
        {"[records.R]\nid = \"string |\"\n", "records.R.id: expected a type"},
        {"[sets]\nWireApi = []\n", "sets.WireApi: expected a list of texts"},
        {"[sets]\nR = [\"a\"]\n[records.R]\nid = \"string\"\n", "records.R: declared twice"},
        {"[records.R]\nid = \"string\"\n[forms.R]\nid = \"string\"\n", "forms.R: declared twice"},
        {"[forms.F]\nid = \"Strng\"\n", "forms.F.id: unknown type \"Strng\""},
    };
    for (const auto& fault : faults)
        EXPECT_APP_ERROR(parse_declaration(kFolder + fault.first), fault.second) << fault.first;

    const Declaration declaration = parse_declaration(kFolder + R"([sets]
WireApi = ["responses", "chat"]
[records.Source]
owner = "string"
[records.Entry]
wireApi = "WireApi"
source = "Source | null"
tags = "string[]?"
[forms.Form]
entry = "Entry"
)");
    EXPECT_EQ(typescript_records_output(declaration).substr(typescript_records_output(declaration).find("\nexport const")),
              "\nexport const WIRE_API = [\"responses\", \"chat\"] as const;\n"
              "export type WireApi = (typeof WIRE_API)[number];\n"
              "\nexport interface Source {\n  owner: string;\n}\n"
              "\nexport interface Entry {\n  wireApi: WireApi;\n  source: Source | null;\n  tags?: string[];\n}\n"
              "\nexport interface Form {\n  entry: Entry;\n}\n");
    // A form is the page's alone: the C++ data the tests hold answers to lists only the records.
    EXPECT_THAT(cpp_records_output(declaration), Not(HasSubstr("Form")));
}

TEST(OperationDeclaration, ThePageMapSpellsOutEachArgumentAndLeavesOutWhatThePageNeverSends) {
    const Declaration declaration = parse_declaration(kFolder + R"([f.switch_it]
access = "locked"
result = "State[]"
wrapped = "input"
record = "Provider"
fields.configDir = "string?"
fields.force = "bool"
fields.limit = "integer"
fields.ids = "string[]"
fields.name = { type = "string", read = "ignored" }

[f.list_all]
access = "read-only"
result = "Listing"

[f.test_it]
access = "read-only"
result = "Report"
reader = { type = "Form", function = "read_form", header = "f/form.h" }
fields.provider = { type = "json", ts = "Provider", read = "record" }

[f.hidden]
access = "read-only"
result = "Secret"
page = false
fields.url = "string"
)");
    const std::string map = typescript_output(declaration);
    EXPECT_THAT(map, HasSubstr("  list_all: { args: Record<string, never>; result: Listing };\n"));
    EXPECT_THAT(map, HasSubstr("  switch_it: { args: { input: Provider & { configDir?: string; force: boolean; limit: number; "
                               "ids: string[]; name: string } }; result: State[] };\n"));
    EXPECT_THAT(map, HasSubstr("  test_it: { args: { provider: Provider }; result: Report };\n"));
    EXPECT_THAT(map, HasSubstr("import type {\n  Listing,\n  Provider,\n  Report,\n  State,\n} from \"./result_records\";"));
    EXPECT_THAT(map, Not(HasSubstr("hidden")));
    EXPECT_THAT(map, Not(HasSubstr("Secret")));

    // The C++ side has a row for every operation, the page's or not, in name order.
    const auto outputs = cpp_outputs(declaration);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].first, "f/f_args.h");
    EXPECT_EQ(outputs[2].first, "lib/result_records.h");
    EXPECT_THAT(outputs[0].second, HasSubstr("struct SwitchItArgs {\n    std::optional<std::string> config_dir;\n    bool force = false;\n"
                                             "    long long limit = 0;\n    std::vector<std::string> ids;\n"));
    // Each field is read by its type; arguments that are not a whole record of the page hold no other member.
    EXPECT_THAT(outputs[1].second, HasSubstr("Json hidden_row(Engine& engine, const Json& arguments) {\n"
                                             "    refuse_unknown_arguments(arguments, std::nullopt, {\"url\"});\n"));
    EXPECT_THAT(outputs[1].second, Not(HasSubstr("refuse_unknown_arguments(arguments, \"input\"")));
    EXPECT_THAT(outputs[1].second, HasSubstr("    args.limit = integer_argument(record, \"limit\");\n"
                                             "    args.ids = text_list_argument(record, \"ids\");\n"));
    // A field its reader reads is the record's, not a member of its own.
    EXPECT_THAT(outputs[0].second, HasSubstr("struct TestItArgs {\n    Form record;\n};\n"));
    EXPECT_THAT(outputs[1].second, HasSubstr("    TestItArgs args;\n    args.record = read_form(record);\n"));
    EXPECT_THAT(outputs[1].second, HasSubstr("{\"hidden\", R, hidden_row},\n    {\"list_all\", R, list_all_row},\n"
                                             "    {\"switch_it\", L, switch_it_row},\n    {\"test_it\", R, test_it_row},\n"));
}

}  // namespace
}  // namespace hl::codegen
