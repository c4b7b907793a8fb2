// Each C++ writer of a result record against the record's declaration in operations.toml, from which
// the page's types are generated: a member written but not declared, one declared but not written, or a
// value of another type fails here, as a misspelt member fails the page's compile.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "backups/backup_record.h"
#include "imports/tidewell_profiles.h"
#include "lib/result_records.h"
#include "lib/operation_table.h"
#include "prompts/saved_prompt_record.h"
#include "providers/codex_state.h"
#include "providers/provider_listing.h"
#include "providers/provider_wire.h"
#include "runtime_settings/runtime_settings_record.h"
#include "sessions/session_record.h"
#include "skills/skill_records.h"
#include "runtime/runtime_fixture.h"
#include "support/zip_builder.h"
#include "update/update_service_fixture.h"
#include "update/update_status.h"
#include "util/base64.h"
#include "util/validation.h"

namespace hl {
namespace {

const declared::Record* record_named(std::string_view name) {
    for (const declared::Record& record : declared::kRecords)
        if (record.name == name) return &record;
    return nullptr;
}

const declared::Set* set_named(std::string_view name) {
    for (const declared::Set& set : declared::kSets)
        if (set.name == name) return &set;
    return nullptr;
}

// Strips only spaces, so a declared type such as "string | null" splits into the pieces "string"
// and "null"; a piece of spaces alone becomes empty and then matches nothing.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Collects every fault as "where: what" rather than stopping at the first, so one run lists them
// all; `checked` gains each record name reached, nested ones included, which the test uses to find
// declarations that no sample reaches.
class Checker {
public:
    // The faults of `value` as the declared record `name`; every record it meets is counted as checked.
    void check_record(const Json& value, std::string_view name, const std::string& where) {
        // An undeclared record name is a fault of its own and returns before the name is counted
        // as checked.
        const declared::Record* record = record_named(name);
        if (record == nullptr) return fault(where, "no record " + std::string(name) + " is declared");
        checked.insert(std::string(name));
        if (!value.is_object()) return fault(where, "not an object");
        // Faults for written members come first, in the order the object yields its keys, and the
        // missing ones follow; this is why the expected list in the misspelling test ends with the
        // absent wireApi.
        for (const auto& [key, member_value] : value.items()) {
            const declared::Member* member = nullptr;
            // No break here: if a record declared a name twice, the later member would be the one
            // used.
            for (const declared::Member& candidate : record->members)
                if (candidate.name == key) member = &candidate;
            if (member == nullptr) {
                fault(where + "." + key, "written but not declared in " + std::string(name));
            } else if (!matches(member_value, member->type, where + "." + key)) {
                fault(where + "." + key, "is " + member_value.dump() + ", declared " + std::string(member->type));
            }
        }
        // Optional members may be absent, but a required one missing from `value` is a fault even
        // when the object is otherwise right.
        for (const declared::Member& member : record->members)
            if (!member.optional && !value.contains(member.name))
                fault(where + "." + std::string(member.name), "declared but not written");
    }

    // Public, so each test reads them directly once checking is done.
    std::vector<std::string> faults;
    std::set<std::string> checked;

private:
    void fault(const std::string& where, const std::string& what) { faults.push_back(where + ": " + what); }

    // Whether `value` is one of the alternatives of `type`; a record alternative adds its own faults.
    bool matches(const Json& value, std::string_view type, const std::string& where) {
        // Tries the alternatives left to right and stops at the first that matches. For "string |
        // null" with a null value, "string" fails, the rest " null" trims to "null" and matches.
        // An empty type matches nothing.
        while (!type.empty()) {
            const std::size_t bar = type.find('|');
            if (matches_one(value, trimmed(type.substr(0, bar)), where)) return true;
            type = bar == std::string_view::npos ? std::string_view() : type.substr(bar + 1);
        }
        return false;
    }

    bool matches_one(const Json& value, std::string_view type, const std::string& where) {
        // The "[]" suffix applies to one alternative, and an empty array matches any array type.
        // For "string[]" with ["a", 1], element 0 passes, element 1 fails, and the whole
        // alternative is false.
        if (type.ends_with("[]")) {
            if (!value.is_array()) return false;
            type.remove_suffix(2);
            for (std::size_t i = 0; i < value.size(); ++i)
                if (!matches_one(value[i], type, where + "[" + std::to_string(i) + "]")) return false;
            return true;
        }
        // Accepts anything, null included.
        if (type == "unknown") return true;
        if (type == "string") return value.is_string();
        if (type == "number") return value.is_number();
        if (type == "boolean") return value.is_boolean();
        if (type == "null") return value.is_null();
        // An object whose every value is a string; an empty object matches.
        if (type == "TextMap") {
            if (!value.is_object()) return false;
            for (const auto& [key, text] : value.items())
                if (!text.is_string()) return false;
            return true;
        }
        // A closed set is looked up before a record, so a name declared as both is treated as a
        // set; the value must equal one of the set's strings exactly.
        if (const declared::Set* set = set_named(type)) {
            if (!value.is_string()) return false;
            for (std::string_view member : set->values)
                if (value.get<std::string>() == member) return true;
            return false;
        }
        // Any object matches a declared record name. Its inner mismatches are reported as faults
        // at their own path, such as "SkillsMcpState.skills[0]", and do not make this alternative
        // false. A type name that is neither built in, a set nor a record never matches.
        if (!value.is_object() || record_named(type) == nullptr) return false;
        check_record(value, type, where);
        return true;
    }
};

// Fills the optional api_key_error so the record's optional member is checked when written; the
// test clears it on a copy to check the form without it.
ProviderRecord sample_provider() {
    return ProviderRecord{.id = "relay", .provider_name = "Relay", .base_url = "https://relay.test/v1", .model = "gpt-5.5",
                          .api_key = "sk-1", .has_api_key = true, .wire_api = WireApi::Chat, .reasoning_effort = "xhigh",
                          .api_key_error = "the key file changed"};
}

// The flag gives one skill with a source and one without, so both forms of the optional member are
// checked.
SkillEntry sample_skill(bool with_source) {
    SkillEntry skill{.id = "s", .name = "s", .description = "d", .directory = "/skills/s", .content_hash = "ab",
                     .enabled = true};
    if (with_source) skill.source = SkillSource{"owner", "repo", "main"};
    return skill;
}

// What the update check answers for a reply of the update service that offers a package.
Json update_check_answer() {
    // The engine is opened with settings aimed at this service, and the reply is set before the
    // operation runs, so the check sees a reply that offers a package.
    test::UpdateService service;
    test::TempHome home;
    const std::shared_ptr<Engine> engine = test::open_test_engine(home, test::update_test_settings(service));
    service.reply({{"ok", true}, {"hasUpdate", true}, {"version", "0.5.0"}, {"notes", ""}, {"message", ""}, {"force", false},
                   {"publishedAt", "2026-12-01"}, {"url", "https://updates.test/pkg/harborlite-0.5.0.zip"},
                   {"sha256", std::string(64, 'a')}});
    return run_operation(*engine, "check_online_update", Json::object());
}

class ResultRecordsTest : public test::RuntimeFixture {
protected:
    // The answers of the operations themselves, where a body adds members to a record's writer.
    std::vector<std::pair<Json, std::string_view>> operation_answers() {
        // State database with one session under provider openai, so the session-sync answers have
        // a session to report.
        test::make_state_database(codex_home_ / "state_5.sqlite", {session("thread-1", "openai")});
        // Makes a backup so the list_backups call below has an element at index 0.
        backup();
        codex_launcher(bin());
        write_update_status(engine().paths.update_status_path, true, "installed", "0.4.0");
        const fs::path quayline = home_.root() / "quayline.db";
        // Gives the quayline import a database that has a skills table to read.
        SQLite::Database(quayline.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE skills (x)");
        const std::string skill = test::make_zip({{"demo/SKILL.md", "---\nname: demo\ndescription: d\n---\nbody\n"}});
        // Exported before any provider is saved here; its content is fed back to import_providers
        // below.
        const Json exported = call("export_providers", {{"includeSecrets", false}});
        const fs::path profiles = home_.root() / "tidewell";
        test::write_file(profiles / "tw.json", R"({"name": "Tw", "baseUrl": "https://tw.test"})");
        // Creates "moved" with a key, so the second save below, naming editedId "moved" with a new
        // base URL, is an edit of an existing provider.
        call("save_provider", {{"provider", {{"id", "moved"}, {"baseUrl", "https://a.test"}, {"apiKey", "sk-a"}}}});
        // A braced list runs its elements in order, so each call sees the state left by those
        // above it; the switch preview, which rewrites config.toml, comes last.
        return {
            {call("save_provider", {{"provider", {{"id", "moved"}, {"editedId", "moved"}, {"baseUrl", "https://b.test"}, {"keyForNewAddress", "drop"}}}}),
             "ProviderRecord"},
            {call("import_tidewell_profiles", {{"profilesPath", profiles.string()}}), "TidewellImport"},
            {call("get_about_info"), "AboutInfo"},
            {call("get_startup_diagnostics"), "StartupDiagnostics"},
            {call("get_builtin_prompt_status")[0], "BuiltinPromptStatus"},
            {exported, "ExportedProviders"},
            {call("import_providers", {{"content", exported["content"]}}), "ImportedProviders"},
            {call("set_backup_limit", {{"limit", 30}}), "BackupLimit"},
            {call("stop_codex"), "CodexStopped"},
            {call("get_launch_outcome", {{"launchId", "0123abcd"}}), "LaunchOutcome"},
            {call("check_skill_updates"), "SkillUpdateCheck"},
            {call("import_existing_skills_mcp"), "SkillsMcpImport"},
            {call("install_skill_zip", {{"bytes", base64_encode(skill)}}), "SkillsAnswer"},
            {call("import_quayline_database", {{"dbPath", quayline.string()}}), "QuaylineImport"},
            {update_check_answer(), "UpdateCheckResult"},
            {call("get_runtime_settings"), "RuntimeSettings"},
            {call("get_codex_state"), "CodexState"},
            {call("preview_provider_toml_save", {{"input", {{"configText", "model = \"gpt-5\"\n"}}}}), "TomlSavePreview"},
            {call("get_skills_mcp_state"), "SkillsMcpState"},
            {call("get_session_sync_status"), "SessionSyncStatus"},
            {call("sync_sessions_provider", {{"targetProvider", "relay"}}), "SyncResult"},
            {call("save_prompt",
                  {{"prompt", {{"title", "Review"}, {"filename", "review.md"}, {"content", "Look closely."}}}}),
             "SavedPrompt"},
            {call("list_backups")[0], "BackupRecord"},
            {switch_preview_keeping_a_table(), "SwitchPreview"},
        };
    }

    // A preview over a table the user wrote under the alias, of a provider with a key of its own whose
    // table names env_key: it says what it keeps and what it leaves out.
    Json switch_preview_keeping_a_table() {
        // One table under the OpenAI alias and a relay table naming env_key, the case the preview
        // must report as kept and left out.
        test::write_file(codex_home_ / "config.toml",
                         "model = \"m\"\n[model_providers.OpenAI]\nbase_url = \"https://azure.test\"\n"
                         "[model_providers.relay]\nbase_url = \"https://relay.test\"\nenv_key = \"K\"\n");
        return call("preview_provider_switch",
                    {{"input", {{"id", "relay"}, {"baseUrl", "https://relay.test"}, {"apiKey", "sk-r"}}}});
    }
};

TEST_F(ResultRecordsTest, EveryWriterWritesExactlyTheDeclaredMembers) {
    // A list entry goes through provider_list_json, so the listing-only members are checked along
    // with the provider's own.
    ProviderListEntry listed{.provider = sample_provider(), .source = ProviderSource::SavedAndConfig, .active = true,
                             .not_switchable_reason = "no key", .unknown_wire_api = "Responses"};
    ProviderRecord bare = sample_provider();
    bare.api_key_error.reset();

    // Every field is set here; the BackupRecord with only an id in the samples checks the form
    // written from defaults.
    BackupRecord backup{.manifest_version = 2, .id = "b1", .created_at = "2026-01-01T00:00:00Z", .reason = "switch",
                        .config_dir = "/home/u/.codex", .files = {"config.toml"},
                        .external_files = {{"external/0", "/etc/x"}}, .file_hashes = {{"config.toml", "00"}},
                        .managed_by = "harborlite", .manifest_digest = "ff"};

    SessionRecord session{.database = "/home/u/.codex/state_5.sqlite", .mismatch = true, .project = {"/work", "work"}};
    // Columns mix strings, a monostate null and 64-bit integers, so each kind a session column can
    // hold is written and checked.
    session.columns = {{"id", std::string("t1")},        {"first_user_message", std::string("hi")},
                       {"preview", std::monostate{}},    {"rollout_path", std::string("/r.jsonl")},
                       {"model_provider", std::string("openai")}, {"cwd", std::string("/work")},
                       {"has_user_event", 1LL},          {"updated_at_ms", 1700000000000LL},
                       {"recency_at_ms", 1700000000000LL}};

    std::vector<std::pair<Json, std::string_view>> samples = {
        {provider_list_json({listed})[0], "ProviderRecord"},
        {provider_json(bare), "ProviderRecord"},
        {Json(CodexState{.active_provider_id = "relay", .codex_dir = "/c", .instruction_file = "/c/AGENTS.md"}), "CodexState"},
        {Json(CodexState{}), "CodexState"},
        {Json(RuntimeSettings{.config_dir = "/c", .codex_command = "codex", .conversation_mode = "shared"}), "RuntimeSettings"},
        {Json(SavedPrompt{"p1", "Title", "p1.md", "text"}), "SavedPrompt"},
        {Json(backup), "BackupRecord"},
        {Json(BackupRecord{.id = "b0"}), "BackupRecord"},
        {Json{{"skills", {sample_skill(true), sample_skill(false)}},
              {"mcpServers", {McpServerEntry{"m", "m", "command = \"x\"", true},
                              McpServerEntry{"m:kept", "m", "command = \"y\"", false, true}}},
              {"mcpServersProblem", "config.toml does not parse"}},
         "SkillsMcpState"},
        {Json{{"targetProvider", "relay"}, {"total", 1}, {"mismatch", 1}, {"sessions", {session}}, {"errors", Json::array()}},
         "SessionSyncStatus"},
        {connection_report_json({.latency_ms = 3, .model_count = 2, .status = 200, .url = "http://x.test/v1/models",
                                 .key_withheld = true}),
         "ConnectionTest"},
        {connection_report_json({.status = 200}), "ConnectionTest"},
        {provider_import_json({.imported = 1,
                               .arrivals = {{ProviderArrival::Kind::Renamed, "relay", "relay-2", "Relay"},
                                            {ProviderArrival::Kind::AlreadySaved, "lab", "lab", "Lab"}}}),
         "ImportedProviders"},
        {KeylessProfile{"w.json", "w", "W", "sealed"}.to_json(), "KeylessProfile"},
        {ProfileFailure{"x.json", "unsupported wire API"}.to_json(), "TidewellProfileFailure"},
    };
    // Operation answers join the hand-built samples, so both the writers and the operation bodies
    // that extend them are held to the declarations.
    for (auto& answer : operation_answers()) samples.push_back(std::move(answer));

    Checker checker;
    // The path starts as the record's name, so faults read like "ProviderRecord.wireAPI: ...".
    for (const auto& [value, record] : samples) checker.check_record(value, record, std::string(record));
    // Compared with an empty vector rather than its size, so a failure prints every fault.
    EXPECT_EQ(checker.faults, std::vector<std::string>{});

    // A record declared for the page that no writer here is held to would be a declaration nothing checks.
    for (const declared::Record& record : declared::kRecords)
        EXPECT_TRUE(checker.checked.contains(std::string(record.name))) << record.name << " is checked by no sample";
}

TEST(ResultRecordsCheck, AMisspeltMissingOrMistypedMemberIsAFault) {
    // Three faults are made: wireApi is removed, the misspelt wireAPI is added, and
    // reasoningEffort is set to "extreme", which is not in the ReasoningEffort set.
    Json provider = provider_json(sample_provider());
    provider.erase("wireApi");
    provider["wireAPI"] = "chat";
    provider["reasoningEffort"] = "extreme";
    Checker checker;
    checker.check_record(provider, "ProviderRecord", "ProviderRecord");
    EXPECT_EQ(checker.faults, (std::vector<std::string>{
                                  "ProviderRecord.reasoningEffort: is \"extreme\", declared ReasoningEffort",
                                  "ProviderRecord.wireAPI: written but not declared in ProviderRecord",
                                  "ProviderRecord.wireApi: declared but not written",
                              }));
}

// The closed sets are what the core accepts: each member reads back as itself.
TEST(ResultRecordsCheck, TheClosedSetsAreWhatTheCoreAccepts) {
    // Each declared wire API value must parse and print back as the same text.
    for (std::string_view text : declared::kWireApiValues) {
        const std::optional<WireApi> wire_api = parse_wire_api(text);
        ASSERT_TRUE(wire_api.has_value()) << text;
        EXPECT_EQ(wire_api_text(*wire_api), text);
    }
    // Pins the count so a value added to the enum but left out of the declared set fails here.
    EXPECT_EQ(std::size(declared::kWireApiValues), 2u);  // every value of the enum: Responses and Chat
    // Each declared effort passes validation unchanged; an empty one becomes the default, which
    // must itself be one of the declared values.
    for (std::string_view text : declared::kReasoningEffortValues) EXPECT_EQ(validate_reasoning_effort(text), text);
    EXPECT_EQ(validate_reasoning_effort(""), kDefaultReasoningEffort);
    EXPECT_NE(std::find(std::begin(declared::kReasoningEffortValues), std::end(declared::kReasoningEffortValues),
                        std::string_view(kDefaultReasoningEffort)),
              std::end(declared::kReasoningEffortValues));
}

}  // namespace
}  // namespace hl
