// The Quayline imports: what they read from the tool's database and write into the program database,
// the tool's own file left as it was, and refused inputs that change nothing and leave no copy behind.
#include <map>

#include "imports/quayline_records.h"
#include "imports/quayline_source.h"
#include "providers/provider_store.h"
#include "providers/provider_wire.h"
#include "quayline_fixture.h"
#include "skills/mcp_servers.h"
#include "util/distinct_slug.h"
#include "storage/app_db.h"

namespace hl::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Three providers, two servers and two skills, each with a twist the first test checks: a provider
// of another app type, a codex provider with an empty name, a server whose enabled_codex is 2, and
// skills with a Windows path and NULL branch and hash beside a trailing-slash path with both
// filled in.
const std::string kRows = std::string(kQuaylineSchema) + R"sql(
INSERT INTO providers VALUES
  ('work', 'codex', 'Work', '{"base_url":"https://w.test/v1","api_key":"sk-q","model":"m1","reasoning_effort":"low","requires_openai_auth":false}'),
  ('claude', 'claude', 'Claude', '{"base_url":"https://c.test"}'),
  ('blank', 'codex', '', '{"base_url":"https://b.test","wire_api":"chat"}');
INSERT INTO mcp_servers VALUES ('1', 'files', 'command = "fs"', 2), ('2', 'web', 'url = "https://m.test"', 0);
INSERT INTO skills VALUES
  ('s1', 'C:\Users\me\skills\My Skill', 'octo', 'tools', NULL, NULL),
  ('s2', 'skills/lint/', 'octo', 'lint', 'dev', 'abc');
)sql";

// Adds one-value queries against the program database to the shared fixture.
class QuaylineImportTest : public QuaylineTest {
protected:
    // Opens a fresh read-only connection per call, so each check sees only what the engine has
    // committed, and returns the first column of the first row as text.
    std::string query_text(const std::string& sql) {
        SQLite::Database db(engine().paths.db_path.string(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getString();
    }
};

// One full import by path, its traces on disk, then a second by upload.
TEST_F(QuaylineImportTest, ImportsCodexProvidersServersAndSkillsFromANamedFile) {
    make_quayline_database(source(), kRows);
    // Hashing before and after shows the import never wrote the tool's file.
    const std::string before = sha256_file_hex(source());

    // 'claude' has app_type claude and is not counted, so 2 of the 3 providers come in, 'blank'
    // among them.
    const Json result = call("import_quayline_database", {{"dbPath", source().string()}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(result["providers"], 2);
    EXPECT_EQ(result["mcpServers"], 2);
    EXPECT_EQ(result["skills"], 2);
    EXPECT_EQ(result["savedProviders"].size(), 2u);
    EXPECT_TRUE(result["state"].contains("mcpServers"));

    // The key is read back through the key store rather than the providers table.
    EXPECT_EQ(load_saved_provider_key(engine().paths, "work"), "sk-q");
    // A false requires_openai_auth is stored as 0 and the other settings carry over verbatim.
    EXPECT_EQ(query_text("SELECT provider_name || ',' || model || ',' || reasoning_effort || ',' || requires_openai_auth"
                         " FROM providers WHERE id = 'work'"),
              "Work,m1,low,0");
    // In this import an empty name falls back to the row's id; import_quayline_codex_providers
    // refuses the same row.
    EXPECT_EQ(query_text("SELECT provider_name || ',' || wire_api FROM providers WHERE id = 'blank'"), "blank,chat");
    // enabled_codex 2 is stored as 1 and 0 as 0, and each server is tied to the configDir given,
    // under the id mcp_server_id derives from that home and the name.
    EXPECT_EQ(query_text("SELECT group_concat(id || ',' || name || ',' || enabled || ',' || codex_home, ';') FROM"
                         " (SELECT * FROM managed_mcp_servers ORDER BY name)"),
              mcp_server_id(codex_home_, "files") + ",files,1," + codex_home_.string() + ";" +
                  mcp_server_id(codex_home_, "web") + ",web,0," + codex_home_.string());
    // Each skill's name is the last segment of its directory, across backslashes and a trailing
    // slash; a NULL branch becomes main, and a NULL hash stays NULL, shown here through COALESCE.
    EXPECT_EQ(query_text("SELECT group_concat(id || '|' || name || '|' || directory || '|' || source_path || '|' ||"
                         " COALESCE(content_hash, 'NULL') || '|' || enabled, ';') FROM (SELECT * FROM managed_skills ORDER BY id)"),
              R"(lint|lint|skills/lint/|{"branch":"dev","owner":"octo","repo":"lint"}|abc|1;)" +
                  distinct_slug("My Skill", "skill") +
                  R"(|My Skill|C:\Users\me\skills\My Skill|{"branch":"main","owner":"octo","repo":"tools"}|NULL|1)");

    // The tool's file is never written, and nothing of the import stays beside it or in the data directory.
    EXPECT_EQ(sha256_file_hex(source()), before);
    // No WAL, shared-memory or rollback journal appears beside the tool's file.
    EXPECT_FALSE(fs::exists(source().string() + "-wal"));
    EXPECT_FALSE(fs::exists(source().string() + "-shm"));
    EXPECT_FALSE(fs::exists(source().string() + "-journal"));
    // No .tmp copy is left in the data directory.
    EXPECT_TRUE(leftover_copies().empty());

    // Importing again updates the same rows.
    const std::string counts = query_text(
        "SELECT (SELECT count(*) FROM providers) || (SELECT count(*) FROM managed_mcp_servers) || (SELECT count(*) FROM managed_skills)");
    // A base64 upload of the same file, without configDir; the three counts, concatenated as text,
    // must match, so the second run made no new rows.
    call("import_quayline_database", {{"bytes", upload(source())}});
    EXPECT_EQ(query_text("SELECT (SELECT count(*) FROM providers) || (SELECT count(*) FROM managed_mcp_servers) ||"
                         " (SELECT count(*) FROM managed_skills)"),
              counts);
}

// A server of a name the Codex home has already, in config.toml or switched off here, is the user's: the
// import takes none of them, says which, and takes the rest; its database copy comes first. Beside a
// config.toml whose servers can't be known it takes nothing.
TEST_F(QuaylineImportTest, ServersOfNamesTheHomeHasAreKeptNotTaken) {
    // docs and live are in config.toml; docs is then switched off here, which puts it in the
    // library's own table.
    write_file(config_path(), "[mcp_servers.docs]\ncommand = \"mine\"\n[mcp_servers.live]\ncommand = \"live\"\n");
    call("toggle_codex_mcp", {{"id", mcp_server_id(codex_home_, "docs")}, {"enabled", false}});
    make_quayline_database(source(), std::string(kQuaylineSchema) + R"sql(
INSERT INTO mcp_servers VALUES ('1', 'docs', 'command = "theirs"', 0), ('2', 'live', 'command = "theirs"', 1),
  ('3', 'fresh', 'command = "theirs"', 0);
)sql");

    // A truncated table header makes config.toml's servers unknowable, so the import is refused
    // before anything, including the database backup, is written.
    write_file(config_path(), "[mcp_servers\n");
    const std::string before = program_rows();
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", source().string()}}), HasSubstr("config.toml"));
    EXPECT_EQ(program_rows(), before);
    EXPECT_FALSE(fs::exists(backups_dir() / "database"));

    // Now live is in config.toml and docs only in the library, so only fresh is taken.
    write_file(config_path(), "[mcp_servers.live]\ncommand = \"live\"\n");
    const Json result = call("import_quayline_database", {{"dbPath", source().string()}});
    EXPECT_EQ(result["mcpServers"], 1);
    // The kept names come back sorted, and databaseBackup names a real file.
    EXPECT_EQ(result["mcpServersKept"], Json::array({"docs", "live"}));
    EXPECT_TRUE(fs::is_regular_file(result["databaseBackup"].get<std::string>()));
    std::map<std::string, std::string> listed;
    // The listing shows docs with the user's text and off, fresh off as the tool had it, and live
    // from config.toml on.
    for (const Json& server : result["state"]["mcpServers"])
        listed[server["name"].get<std::string>()] = server["serverConfig"].get<std::string>() + (server["enabled"] == true ? " on" : " off");
    EXPECT_EQ(listed, (std::map<std::string, std::string>{
                          {"docs", "command = \"mine\" off"}, {"fresh", "command = \"theirs\" off"}, {"live", "command = \"live\" on"}}));
    // live stays only in config.toml; the table holds the switched-off docs and the imported
    // fresh.
    EXPECT_EQ(query_text("SELECT group_concat(name || ':' || server_config, ';') FROM (SELECT * FROM managed_mcp_servers ORDER BY name)"),
              "docs:command = \"mine\";fresh:command = \"theirs\"");
}

// An imported server's text, whether the tool had it on or off, is the library's own once taken: a server
// of its name written by hand into config.toml later is listed beside it, and neither switching that one
// nor registering config.toml's servers replaces the imported text; each says so.
TEST_F(QuaylineImportTest, AnImportedServerOnOrOffKeepsItsTextUnderAHandWrittenNamesake) {
    // One server the tool had on and one it had off.
    make_quayline_database(source(), std::string(kQuaylineSchema) + R"sql(
INSERT INTO mcp_servers VALUES ('1', 'on', 'command = "imported-on"', 1), ('2', 'off', 'command = "imported-off"', 0);
)sql");
    call("import_quayline_database", {{"dbPath", source().string()}});
    const std::string by_hand = "[mcp_servers.on]\ncommand = \"by-hand\"\n[mcp_servers.off]\ncommand = \"by-hand\"\n";
    write_file(config_path(), by_hand);
    // Snapshot after the import, so every later refusal can be shown to change nothing.
    const std::string imported = program_rows();

    std::map<std::string, std::string> listed;
    // Asserted, because a problem here would leave the listing empty and the map check
    // meaningless.
    const Json state = call("get_skills_mcp_state");
    ASSERT_EQ(state["mcpServersProblem"], nullptr) << state.dump();
    for (const Json& server : state["mcpServers"])
        listed[server["id"].get<std::string>()] = server["serverConfig"].get<std::string>() +
                                                  (server["enabled"] == true ? " on" : " off") +
                                                  (server.value("shadowed", false) ? " shadowed" : "");
    const std::string on = mcp_server_id(codex_home_, "on");
    const std::string off = mcp_server_id(codex_home_, "off");
    // Each name is listed twice: config.toml's under the plain id and on, and the imported text
    // under id + ":kept", off and shadowed even for the one the tool had on.
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{on, "command = \"by-hand\" on"},
                                                          {on + ":kept", "command = \"imported-on\" off shadowed"},
                                                          {off, "command = \"by-hand\" on"},
                                                          {off + ":kept", "command = \"imported-off\" off shadowed"}}));

    // Switching config.toml's entry either way is refused, and so is switching the kept one on.
    for (const char* name : {"on", "off"}) {
        for (const bool enabled : {false, true})
            EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", mcp_server_id(codex_home_, name)}, {"enabled", enabled}}),
                             HasSubstr("config.toml's differs from the one of this name the library keeps"))
                << name << enabled;
        EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", mcp_server_id(codex_home_, name) + std::string(":kept")}, {"enabled", true}}),
                         HasSubstr("config.toml has another server of this name"))
            << name;
    }
    // Registering config.toml's servers takes none of them and reports both names as passed by,
    // 'on' first.
    const Json registered = call("import_existing_skills_mcp");
    EXPECT_EQ(registered["message"], "Imported 0 skills and 0 MCP servers");
    EXPECT_EQ(registered["mcpServersPassedBy"].size(), 2u) << registered.dump();
    EXPECT_THAT(registered["mcpServersPassedBy"][0].get<std::string>(), StartsWith("MCP server \"on\": config.toml's differs"));
    // After all the refusals, both the program database and config.toml are byte for byte as
    // before.
    EXPECT_EQ(program_rows(), imported);
    EXPECT_EQ(read_file(config_path()), by_hand);
}

TEST_F(QuaylineImportTest, AWalDatabaseInUseIsReadWithItsLogAndLeftAlone) {
    // A schema-only database in WAL mode, closed by the helper; its import reads 0 providers and
    // leaves the file's hash alone.
    make_quayline_database(source(), kQuaylineSchema, true);
    const std::string closed = sha256_file_hex(source());
    EXPECT_EQ(call("import_quayline_database", {{"dbPath", source().string()}})["providers"], 0);
    EXPECT_EQ(sha256_file_hex(source()), closed);

    // The tool still has it open, with a commit only in its log.
    SQLite::Database tool(source().string(), SQLite::OPEN_READWRITE);
    // With automatic checkpoints off, the insert below stays only in the -wal file, not the main
    // file.
    tool.exec("PRAGMA wal_autocheckpoint=0");
    tool.exec("INSERT INTO providers VALUES ('late', 'codex', 'Late', '{\"base_url\":\"https://l.test\"}')");
    const std::string main_file = sha256_file_hex(source());
    const std::string log = sha256_file_hex(source().string() + "-wal");
    // Reading 1 provider shows the import took the uncheckpointed row from the log, while both
    // files keep their hashes and the tool's own connection still sees its row.
    EXPECT_EQ(call("import_quayline_database", {{"dbPath", source().string()}})["providers"], 1);
    EXPECT_EQ(sha256_file_hex(source()), main_file);
    EXPECT_EQ(sha256_file_hex(source().string() + "-wal"), log);
    EXPECT_EQ(tool.execAndGet("SELECT count(*) FROM providers").getInt(), 1);
    EXPECT_TRUE(leftover_copies().empty());
}

// The two upload forms, which of bytes and dbPath wins, and bad types.
TEST_F(QuaylineImportTest, UploadsAsBase64OrBytes) {
    make_quayline_database(source(), kRows);
    const std::string bytes = read_file(source());
    Json array = Json::array();
    // Each byte becomes a JSON number from 0 to 255.
    for (unsigned char byte : bytes) array.push_back(byte);
    EXPECT_EQ(call("import_quayline_database", {{"bytes", array}})["providers"], 2);
    // The file of a database in WAL mode, uploaded without its log (the providers are in already).
    const fs::path wal = root_ / "wal.db";
    // The providers are already saved from the first upload, so providers_read adds the stored
    // count to the already-saved list to reach 2.
    make_quayline_database(wal, kRows, true);
    EXPECT_EQ(providers_read(call("import_quayline_database", {{"bytes", upload(wal)}})), 2u);
    // Bytes win over a path (a null is none); bytes of another type are refused naming the field.
    EXPECT_APP_ERROR(call("import_quayline_database", {{"bytes", Json::array()}, {"dbPath", source().string()}}),
                     ::testing::StartsWith("not a Quayline database"));
    // A null bytes field counts as absent and the path is read.
    EXPECT_EQ(providers_read(call("import_quayline_database", {{"bytes", nullptr}, {"dbPath", source().string()}})), 2u);
    EXPECT_APP_ERROR(call("import_quayline_database", {{"bytes", 7}, {"dbPath", source().string()}}),
                     "bytes: invalid type: integer `7`, expected base64 text or a sequence of bytes");
    // This import takes names as they are: the nameless row refuses the whole list.
    EXPECT_APP_ERROR(call("import_quayline_codex_providers", {{"bytes", upload(source())}}),
                     "provider import rejected: item 2: providerName is required");
    EXPECT_TRUE(leftover_copies().empty());
}

// Each refused input must leave the program database's rows unchanged and no .tmp copy behind.
TEST_F(QuaylineImportTest, RefusedInputsChangeNothingAndLeaveNoCopy) {
    make_quayline_database(source(), kRows);
    // A first good import gives the baseline the refusals are compared against.
    call("import_quayline_database", {{"dbPath", source().string()}});
    const std::string rows = program_rows();

    const fs::path bad_settings = root_ / "bad-settings.db";
    // The second row's settings are truncated JSON holding a key; the valid first row must not be
    // stored either.
    make_quayline_database(bad_settings, std::string(kQuaylineSchema) +
                                             "INSERT INTO providers VALUES ('ok', 'codex', 'Ok', '{\"base_url\":\"https://ok.test\"}'),"
                                             " ('odd', 'codex', 'Odd', '{\"api_key\":\"sk-secret\",');");
    const fs::path null_name = root_ / "null-name.db";
    make_quayline_database(null_name, std::string(kQuaylineSchema) +
                                          "INSERT INTO providers VALUES ('n', 'codex', NULL, '{}');");
    const fs::path text_flag = root_ / "text-flag.db";
    make_quayline_database(text_flag, std::string(kQuaylineSchema) +
                                          "INSERT INTO mcp_servers VALUES ('1', 'a', 'x = 1', 'yes');");
    const fs::path bad_url = root_ / "bad-url.db";
    make_quayline_database(bad_url, std::string(kQuaylineSchema) +
                                        "INSERT INTO providers VALUES ('u', 'codex', 'U', '{\"base_url\":\"ftp://x\",\"api_key\":\"sk-secret\"}');");
    const fs::path many = root_ / "many.db";
    // 99999 valid servers and then a text flag at the very end: the failure comes only on the last
    // row, and none of the earlier rows may be written.
    make_quayline_database(many, std::string(kQuaylineSchema) +
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
                                     " INSERT INTO mcp_servers SELECT i, 's' || i, 'x = 1', 1 FROM n;"
                                     " INSERT INTO mcp_servers VALUES ('last', 'last', 'x = 1', 'on');");
    // 4096 bytes that are not a SQLite header.
    write_file(root_ / "not-a-database.db", std::string(4096, 'x'));
    // A directory of a database's name counts as not found.
    fs::create_directories(root_ / "folder.db");

    // Each case pairs the call's arguments with a matcher for the error text.
    struct Case {
        Json arguments;
        testing::Matcher<const std::string&> error;
    };
    // Bytes out of range or not numbers are refused per byte; one byte over kQuaylineUploadLimit
    // is refused by size, while exactly the limit passes that check and fails as no database; a
    // path with a leading space is not trimmed, and no source at all reads as not found.
    const Case cases[] = {
        {{{"bytes", "not base64!"}}, "invalid Quayline database encoding"},
        {{{"bytes", {1, 2, 256}}}, "invalid Quayline database byte"},
        {{{"bytes", {1, "2"}}}, "invalid Quayline database byte"},
        {{{"bytes", base64_encode(std::string(kQuaylineUploadLimit + 1, '\0'))}}, "Quayline database exceeds upload limit"},
        {{{"dbPath", (root_ / "missing.db").string()}}, "Quayline database not found"},
        {{{"dbPath", (root_ / "folder.db").string()}}, "Quayline database not found"},
        {{{"dbPath", " " + source().string()}}, "Quayline database not found"},
        {Json::object(), "Quayline database not found"},
        {{{"dbPath", (root_ / "not-a-database.db").string()}}, "file is not a database"},
        {{{"bytes", base64_encode(std::string(kQuaylineUploadLimit, '\0'))}}, "file is not a database"},
        {{{"dbPath", bad_settings.string()}}, StartsWith("invalid Quayline Provider odd: ")},
        {{{"dbPath", null_name.string()}}, "Invalid column type Null at index: 1, name: name"},
        {{{"dbPath", text_flag.string()}}, "Invalid column type Text at index: 3, name: enabled"},
        {{{"dbPath", bad_url.string()}}, "Provider Base URL must be an absolute HTTP(S) URL"},
        {{{"dbPath", many.string()}}, "Invalid column type Text at index: 3, name: enabled"},
    };
    for (const Case& c : cases) {
        // Shortened for the failure message, since the base64 cases run to the upload limit.
        const std::string shown = c.arguments.dump().substr(0, 120);
        EXPECT_APP_ERROR(call("import_quayline_database", c.arguments), c.error) << shown;
        EXPECT_EQ(program_rows(), rows) << shown;
        EXPECT_TRUE(leftover_copies().empty()) << shown;
    }
    // No error text quotes a key.
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", bad_settings.string()}}),
                     ::testing::Not(::testing::HasSubstr("sk-secret")));
}

// Databases lacking columns or tables, a skill name twice, an empty database and another
// program's.
TEST_F(QuaylineImportTest, LayoutsOfOtherVersionsOfTheTool) {
    // No app_type: every provider row counts; no enabled_codex: every server is off; skills without
    // content_hash are passed over; the same skill name twice is one row.
    make_quayline_database(source(), R"sql(
CREATE TABLE providers (id TEXT, name TEXT, settings_config TEXT);
INSERT INTO providers VALUES ('a', 'A', '{"base_url":"https://a.test"}'), ('b', 'B', '{"base_url":"https://b.test"}');
CREATE TABLE mcp_servers (id TEXT, name TEXT, server_config TEXT);
INSERT INTO mcp_servers VALUES ('1', 'fs', 'x = 1');
CREATE TABLE skills (directory TEXT, repo_owner TEXT, repo_name TEXT, repo_branch TEXT);
INSERT INTO skills VALUES ('one', 'o', 'r', NULL);
)sql");
    // Without app_type both providers count, without enabled_codex the server is off, and without
    // content_hash no skill is taken.
    Json result = call("import_quayline_database", {{"dbPath", source().string()}});
    EXPECT_EQ(result["providers"], 2);
    EXPECT_EQ(result["mcpServers"], 1);
    EXPECT_EQ(result["skills"], 0);
    EXPECT_EQ(query_text("SELECT enabled FROM managed_mcp_servers"), "0");
    // The codex-only import selects on app_type, so SQLite's missing-column error comes through as
    // is.
    EXPECT_APP_ERROR(call("import_quayline_codex_providers", {{"dbPath", source().string()}}),
                     "no such column: app_type");

    const fs::path twice = root_ / "twice.db";
    // Both directories end in the segment dup.
    make_quayline_database(twice, std::string(kQuaylineSchema) +
                                      "INSERT INTO skills VALUES ('1', 'a/dup', 'o', 'first', NULL, 'h1'),"
                                      " ('2', 'b\\dup', 'o', 'second', 'b', NULL);");
    result = call("import_quayline_database", {{"dbPath", twice.string()}});
    // Both rows are counted as read, yet the table holds one: the first row's directory with the
    // second row's repository, branch and NULL hash.
    EXPECT_EQ(result["skills"], 2);
    EXPECT_EQ(query_text("SELECT directory || '|' || source_path || '|' || COALESCE(content_hash, 'NULL') FROM managed_skills"),
              R"(a/dup|{"branch":"b","owner":"o","repo":"second"}|NULL)");

    // A Quayline database with nothing in it imports nothing; another program's is refused.
    const fs::path empty = root_ / "empty.db";
    // Only an empty mcp_servers table: still Quayline's layout, so all three counts are 0.
    make_quayline_database(empty, "CREATE TABLE mcp_servers (id TEXT, name TEXT, server_config TEXT);");
    result = call("import_quayline_database", {{"dbPath", empty.string()}});
    EXPECT_EQ(result["providers"], 0);
    EXPECT_EQ(result["mcpServers"], 0);
    EXPECT_EQ(result["skills"], 0);
    const fs::path foreign = root_ / "foreign.db";
    // A table whose name differs only in case and a view of the right name are not taken as
    // Quayline's tables.
    make_quayline_database(foreign, "CREATE TABLE Providers (id TEXT); CREATE VIEW mcp_servers AS SELECT 1 AS id;");
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", foreign.string()}}),
                     "not a Quayline database: it has none of Quayline's tables providers, mcp_servers and skills");
}

TEST_F(QuaylineImportTest, CodexProvidersGoThroughTheProviderImport) {
    make_quayline_database(source(), std::string(kQuaylineSchema) + R"sql(
INSERT INTO providers VALUES ('a', 'codex', 'A', '{"base_url":"https://a.test","api_key":"sk-a"}'),
  ('skip', 'codex', 'Skip', 'not json'), ('other', 'claude', 'O', '{}');
)sql");
    // Here a row whose settings are not JSON is passed over rather than refused, and the claude
    // row is not taken, so 1 provider comes in.
    const Json result = call("import_quayline_codex_providers", {{"dbPath", source().string()}});
    EXPECT_EQ(result["imported"], 1);
    ASSERT_EQ(result["providers"].size(), 1u);
    EXPECT_EQ(load_saved_provider_key(engine().paths, "a"), "sk-a");

    const fs::path nameless = root_ / "nameless.db";
    make_quayline_database(nameless, std::string(kQuaylineSchema) +
                                         "INSERT INTO providers VALUES ('x', 'codex', 'X', '{\"base_url\":\"https://x.test\"}'),"
                                         " ('y', 'codex', '', '{\"base_url\":\"https://y.test\"}');");
    const std::string rows = program_rows();
    // An empty name refuses the whole list, so 'x' is not stored either.
    EXPECT_APP_ERROR(call("import_quayline_codex_providers", {{"dbPath", nameless.string()}}),
                     "provider import rejected: item 2: providerName is required");
    EXPECT_EQ(program_rows(), rows);
    EXPECT_TRUE(leftover_copies().empty());
}

// Checks how Quayline settings JSON maps onto a provider input, key by key, against the defaults.
TEST(QuaylineSettingsTest, SettingsBecomeAProviderInput) {
    struct Case {
        Json settings;
        Json expected;  // the members that differ from the defaults
    };
    // An array gives all defaults; empty strings are kept; a snake_case string wins over its
    // camelCase twin, but a wrong-typed snake_case value drops both; camelCase alone is used;
    // values of the wrong type fall back to defaults.
    const Case cases[] = {
        {Json::array(), Json::object()},
        {{{"base_url", "u"}, {"model", ""}, {"api_key", "k"}, {"wire_api", ""}},
         {{"baseUrl", "u"}, {"model", ""}, {"apiKey", "k"}, {"wireApi", ""}}},
        {{{"reasoning_effort", "low"}, {"reasoningEffort", "medium"}}, {{"reasoningEffort", "low"}}},
        {{{"reasoning_effort", 3}, {"reasoningEffort", "medium"}}, Json::object()},
        {{{"reasoningEffort", "medium"}}, {{"reasoningEffort", "medium"}}},
        {{{"requires_openai_auth", false}}, {{"requiresOpenaiAuth", false}}},
        {{{"requires_openai_auth", "false"}, {"model", 5}}, Json::object()},
    };
    for (const Case& c : cases) {
        // The defaults every case starts from, with id and name from the call's arguments.
        Json expected = {{"id", "i"},        {"providerName", "n"},   {"baseUrl", ""},
                         {"model", "gpt-5.5"}, {"apiKey", ""},        {"wireApi", "responses"},
                         {"reasoningEffort", "high"}, {"requiresOpenaiAuth", true}};
        // Only the keys a case names replace the defaults.
        expected.update(c.expected);
        // Compared as deserialized provider inputs, so key order and JSON form don't matter.
        EXPECT_EQ(quayline_settings_to_provider_input("i", "n", c.settings), deserialize_provider_input(expected))
            << c.settings;
    }
}

}  // namespace
}  // namespace hl::test
