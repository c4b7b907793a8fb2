// The built-in templates: their records, the cache rows that may replace their texts, the status
// report and enabling one.

#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_templates.h"
#include "prompts/prompt_fixture.h"
#include "storage/app_db.h"
#include "util/hashing.h"

namespace hl::test {
namespace {

// The expected URL is the template source, then the record's folder, then the file name
// form-encoded. A space becomes "+", "+" becomes %2B, "ü" becomes its two UTF-8 bytes %C3%BC, and
// "~" becomes %7E, while "*", "-", "." and "_" pass through unchanged.
TEST(BuiltinTemplates, DownloadUrlFormEncodesTheFileName) {
    RemoteHosts hosts{.template_host = "t.test", .template_source = "https://t.test/p/"};
    BuiltinTemplate record{.file_name = "a b+ü*-._~.md", .folder = "f/"};
    EXPECT_EQ(builtin_template_download_url(hosts, record), "https://t.test/p/f/a+b%2B%C3%BC*-._%7E.md");
}

// Helpers for the status tests: a fixed record to work on, its download URL built from the
// engine's own hosts, and a way to write a cache row straight into the app database, bypassing any
// download.
class BuiltinStatusTest : public PromptFixture {
protected:
    // Index 2 is the record the cache cases use, so builtin_templates() must hold at least three
    // entries.
    const BuiltinTemplate& third() { return builtin_templates()[2]; }
    std::string url(const BuiltinTemplate& record) { return builtin_template_download_url(engine().hosts, record); }
    // Binds id, file name, source URL and content; the two literals fill the remaining columns,
    // and the status test below reads "T1" back as checkedAt. Each call opens its own database
    // handle.
    void put_row(const BuiltinTemplate& record, const std::string& source_url, const std::string& content) {
        auto db = open_app_db(engine().paths);
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO builtin_prompt_cache VALUES (?1,?2,?3,?4,'T1','T0')");
        insert.bind(1, std::string(record.id));
        insert.bind(2, std::string(record.file_name));
        insert.bind(3, source_url);
        insert.bind(4, content);
        insert.exec();
    }
};

// With no cache rows, each of the five entries, in builtin_templates() order, reports its bundled
// text. Its own hash appears as both sha256 and bundledSha256, checkedAt and error are null, and
// every flag except available is false.
TEST_F(BuiltinStatusTest, EmptyCacheReportsTheBuiltInTexts) {
    Json status = call("get_builtin_prompt_status");
    ASSERT_EQ(status.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const BuiltinTemplate& record = builtin_templates()[i];
        EXPECT_EQ(status[i], (Json{{"applied", false}, {"available", true}, {"bundledSha256", record.expected_sha256},
                                   {"cached", false}, {"checkedAt", nullptr}, {"contentSource", "bundled"},
                                   {"description", record.description}, {"error", nullptr},
                                   {"filename", record.file_name}, {"id", record.id},
                                   {"outdated", false}, {"sha256", record.expected_sha256}, {"source", "bundled"},
                                   {"sourceUrl", url(record)}, {"synced", false}, {"title", record.title},
                                   {"updated", false}}));
    }
}

// A row is used only if its source URL equals the current download URL and its content is
// non-blank and at most kTemplateTextLimit bytes. checkedAt is "T1" in every case, so the check
// time is reported even when the row's text is not used.
TEST_F(BuiltinStatusTest, CacheRowIsUsedOnlyFromTheCurrentUrlAndWithinLimits) {
    struct Case {
        std::string source_url;
        std::string content;
        bool cached;
    };
    // From top to bottom, the cases are: the current URL, which is used; an older prefix with the
    // same file name, ignored; whitespace only, ignored; one byte over the limit, ignored; and
    // exactly the limit, used, so the bound is inclusive.
    const Case cases[] = {
        {url(third()), "new text", true},
        {"https://templates.test/old/" + std::string(third().file_name), "new text", false},
        {url(third()), " \n\t", false},
        {url(third()), std::string(kTemplateTextLimit + 1, 'x'), false},
        {url(third()), std::string(kTemplateTextLimit, 'x'), true},
    };
    // Each pass writes the row for the same record again, so the status reflects only that case's
    // URL and content.
    for (const Case& c : cases) {
        put_row(third(), c.source_url, c.content);
        Json status = call("get_builtin_prompt_status")[2];
        EXPECT_EQ(status["cached"], c.cached) << c.source_url;
        EXPECT_EQ(status["source"], c.cached ? "cache" : "bundled");
        EXPECT_EQ(status["sha256"], c.cached ? sha256_hex(c.content) : std::string(third().expected_sha256));
        EXPECT_EQ(status["checkedAt"], "T1");
    }
}

// enable_instruction takes the usable cache row for the third record and writes its text to
// online.md. "applied" follows from comparing file contents, so only entry 2 is marked.
TEST_F(BuiltinStatusTest, EnablingWritesOnlineMdAndStatusShowsItApplied) {
    put_row(third(), url(third()), "cached text");
    Json state = call("enable_instruction");
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "cached text");
    EXPECT_EQ(state["instructionFile"], (codex_home_ / "online.md").string());
    Json status = call("get_builtin_prompt_status");
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(status[i]["applied"], i == 2) << i;

    // Enabling by id writes template 0's bundled text over the cached text of template 2, and
    // marks 0 as applied in its place.
    call("enable_instruction_template", {{"templateId", std::string(builtin_templates()[0].id)}});
    EXPECT_EQ(read_file(codex_home_ / "online.md"), builtin_templates()[0].text);
    EXPECT_EQ(call("get_builtin_prompt_status")[0]["applied"], true);

    // One byte more and it no longer counts as applied.
    write_file(codex_home_ / "online.md", std::string(builtin_templates()[0].text) + "\n");
    EXPECT_EQ(call("get_builtin_prompt_status")[0]["applied"], false);
    // One backup per enable; the hand-written file and the status calls add none.
    EXPECT_EQ(backup_count(), 2u);
}

// Each template passes its own integrity check, is fetched only from the template host, and enables as
// exactly its text under its own id.
TEST_F(BuiltinStatusTest, EveryTemplateEnablesAsItsOwnText) {
    for (std::size_t i = 0; i < builtin_templates().size(); ++i) {
        const BuiltinTemplate& record = builtin_templates()[i];
        // The trailing "/" in the prefix keeps a longer host name that merely begins with
        // template_host from matching.
        EXPECT_TRUE(url(record).starts_with("https://" + engine().hosts.template_host + "/")) << record.id;
        call("enable_instruction_template", {{"templateId", std::string(record.id)}});
        EXPECT_EQ(read_file(codex_home_ / "online.md"), record.text) << record.id;
        const Json status = call("get_builtin_prompt_status");
        // Exactly one entry is applied after each enable, which also shows that no two templates
        // share a text.
        for (std::size_t j = 0; j < status.size(); ++j) EXPECT_EQ(status[j]["applied"], i == j) << record.id << " " << j;
    }
}

// The unknown id is refused before configDir is looked at, since the /proc path would fail
// otherwise. A non-string id is refused by type, and neither call makes a backup.
TEST_F(BuiltinStatusTest, UnknownTemplateFailsBeforeAnythingElse) {
    EXPECT_APP_ERROR(call("enable_instruction_template", {{"templateId", "nope"}, {"configDir", "/proc/x/y"}}),
              "unknown instruction template");
    EXPECT_APP_ERROR(call("enable_instruction_template", {{"templateId", 3}}),
                     "templateId: invalid type: integer `3`, expected a string");
    EXPECT_EQ(backup_count(), 0u);
}

}  // namespace
}  // namespace hl::test

namespace hl::test {
namespace {

// The record's text is checked against expected_sha256, so a copy with altered text is refused
// with the file named. A current-URL cache row makes the function return the cached text with
// source "cache", and the altered text no longer matters.
TEST_F(BuiltinStatusTest, TamperedBuiltInTextIsRefusedUnlessACacheRowStandsIn) {
    BuiltinTemplate tampered = third();
    tampered.text = "changed";
    EXPECT_APP_ERROR(resolve_builtin_template_content(engine().paths, engine().hosts, tampered),
                     "built-in prompt integrity check failed: " + std::string(third().file_name));
    put_row(third(), url(third()), "cached");
    TemplateContent content = resolve_builtin_template_content(engine().paths, engine().hosts, tampered);
    EXPECT_EQ(content.text, "cached");
    EXPECT_EQ(content.source, "cache");
}

}  // namespace
}  // namespace hl::test
