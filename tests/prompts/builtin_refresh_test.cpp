// Refreshing the built-in templates from a loopback HTTPS source under the template host's name.

#include <condition_variable>
#include <map>
#include <mutex>

#include "prompts/builtin_templates.h"
#include "prompts/prompt_fixture.h"
#include "storage/app_db.h"
#include "support/loopback_https_server.h"
#include "support/patience.h"
#include "support/zip_builder.h"
#include "util/hashing.h"

namespace hl::test {
namespace {

class BuiltinRefreshTest : public PromptFixture {
protected:
    BuiltinRefreshTest() {
        // By default every template serves its built-in text.
        for (const BuiltinTemplate& record : builtin_templates())
            serve(record, {.headers = {{"Content-Type", "text/markdown"}}, .body = std::string(record.text)});
        reopen(settings());
    }
    ~BuiltinRefreshTest() override { release_held(); }

    EngineSettings settings(std::string source = "https://templates.test/prompts/") {
        EngineSettings settings = offline_test_settings();
        settings.hosts.template_source = std::move(source);
        settings.transport = server_.transport();
        return settings;
    }

    static std::string path_of(const BuiltinTemplate& record) {
        return "/prompts/" + std::string(record.folder) + std::string(record.file_name);
    }
    void serve(const BuiltinTemplate& record, LoopbackResponse response) {
        std::lock_guard lock(mutex_);
        responses_[path_of(record)] = std::move(response);
    }
    static const BuiltinTemplate& nth(std::size_t i) { return builtin_templates()[i]; }

    std::string cache_column(const BuiltinTemplate& record, const char* column) {
        auto db = open_app_db(engine().paths);
        SQLite::Statement query(db, std::string("SELECT ") + column + " FROM builtin_prompt_cache WHERE id=?1");
        query.bind(1, std::string(record.id));
        return query.executeStep() ? query.getColumn(0).getString() : "<none>";
    }

    // A request waits until `count` requests wait together and is then answered; one that waits in
    // vain for ten seconds (times the patience) gets a 503.
    void answer_once_together(int count) {
        std::lock_guard lock(mutex_);
        together_ = count;
    }
    // Requests for this path go unanswered until the test ends (a host that never answers).
    void hold(const BuiltinTemplate& record) {
        std::lock_guard lock(mutex_);
        held_path_ = path_of(record);
    }
    void release_held() {
        std::lock_guard lock(mutex_);
        held_path_.clear();
        released_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::string held_path_;
    int together_ = 0;
    int waiting_ = 0;
    std::map<std::string, LoopbackResponse> responses_;
    std::vector<std::string> accepts_;
    LoopbackHttpsServer server_{{"templates.test", "elsewhere.test"}, [this](const LoopbackRequest& request) {
        std::unique_lock lock(mutex_);
        accepts_.push_back(request.header("Accept").value_or(""));
        if (request.path == held_path_)
            released_.wait_for(lock, patient(std::chrono::seconds(60)), [&] { return request.path != held_path_; });
        if (together_ > 0) {
            ++waiting_;
            released_.notify_all();
            if (!released_.wait_for(lock, patient(std::chrono::seconds(10)), [this] { return waiting_ >= together_; }))
                return LoopbackResponse{.status = 503, .body = "asked one at a time"};
        }
        auto found = responses_.find(request.path);
        return found != responses_.end() ? found->second : LoopbackResponse{.status = 404, .body = "missing"};
    }};
};

TEST_F(BuiltinRefreshTest, StoresNewTextsAndReportsEachTemplatesFailure) {
    serve(nth(0), {.body = "new first"});
    serve(nth(1), {.status = 404});
    serve(nth(3), {.body = make_zip({{"docs/" + std::string(nth(3).file_name), "\xEF\xBB\xBFzipped"}})});
    serve(nth(4), {.body = std::string(2'097'153, 'x')});
    Json status = call("refresh_builtin_prompts");
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status[0]["updated"], true);
    EXPECT_EQ(status[0]["source"], "cache");
    EXPECT_EQ(status[0]["sha256"], sha256_hex("new first"));
    EXPECT_EQ(status[1]["error"], "remote prompt returned HTTP 404");
    EXPECT_EQ(status[1]["updated"], false);
    EXPECT_EQ(status[1]["cached"], false);
    EXPECT_EQ(status[2]["error"], nullptr);
    EXPECT_EQ(status[2]["updated"], true);  // no row before
    EXPECT_EQ(cache_column(nth(3), "content"), "zipped");
    EXPECT_EQ(status[4]["error"], "remote prompt download is too large");
    EXPECT_EQ(cache_column(nth(1), "content"), "<none>");
    EXPECT_EQ(accepts_.size(), 5u);
    for (const std::string& accept : accepts_)
        EXPECT_EQ(accept, "text/markdown, application/zip, application/octet-stream");
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(BuiltinRefreshTest, SecondRefreshWithUnchangedSourcesMovesOnlyCheckedAt) {
    call("refresh_builtin_prompts");
    const std::string checked = cache_column(nth(0), "checked_at");
    const std::string updated = cache_column(nth(0), "updated_at");
    Json status = call("refresh_builtin_prompts");
    for (const Json& entry : status) EXPECT_EQ(entry["updated"], false) << entry["id"];
    EXPECT_NE(cache_column(nth(0), "checked_at"), checked);
    EXPECT_EQ(cache_column(nth(0), "updated_at"), updated);
}

TEST_F(BuiltinRefreshTest, SourcesOffTheTemplateHostAreNeverRequested) {
    for (const char* source : {"https://elsewhere.test/prompts/", "https://templates.test/prompts/?v=1", "http://templates.test/prompts/"}) {
        reopen(settings(source));
        Json status = call("refresh_builtin_prompts");
        for (const Json& entry : status) EXPECT_EQ(entry["error"], "built-in prompt source URL is not allowed") << source;
    }
    EXPECT_EQ(server_.request_count(), 0);

    // An explicit port on the template host is fine.
    reopen(settings("https://templates.test:8443/prompts/"));
    EXPECT_EQ(call("refresh_builtin_prompts")[0]["error"], nullptr);
}

TEST_F(BuiltinRefreshTest, RedirectsStayOnTheTemplateHostOverHttps) {
    serve(nth(0), LoopbackResponse::redirect("https://templates.test/prompts/moved.md"));
    responses_["/prompts/moved.md"] = {.body = "moved text"};
    serve(nth(1), LoopbackResponse::redirect("https://elsewhere.test/prompts/x.md"));
    serve(nth(2), LoopbackResponse::redirect("http://templates.test/prompts/x.md"));
    Json status = call("refresh_builtin_prompts");
    EXPECT_EQ(cache_column(nth(0), "content"), "moved text");
    const std::string failed = "remote prompt download failed: error following redirect for url (https://templates.test";
    EXPECT_EQ(status[1]["error"].get<std::string>().rfind(failed, 0), 0u) << status[1]["error"];
    EXPECT_EQ(status[2]["error"].get<std::string>().rfind(failed, 0), 0u) << status[2]["error"];
}

TEST_F(BuiltinRefreshTest, ActiveInstructionFileFollowsItsTemplate) {
    call("enable_instruction");  // online.md holds the third template's built-in text
    const std::size_t backups = backup_count();
    serve(nth(2), {.body = "third, revised"});
    Json status = call("refresh_builtin_prompts");
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "third, revised");
    EXPECT_EQ(status[2]["synced"], true);
    EXPECT_EQ(status[2]["applied"], true);
    EXPECT_EQ(backup_count(), backups + 1);

    // Unchanged: no backup, nothing synced.
    EXPECT_EQ(call("refresh_builtin_prompts")[2]["synced"], false);
    EXPECT_EQ(backup_count(), backups + 1);

    // The active template's own download failing leaves the file alone.
    serve(nth(2), {.status = 500});
    serve(nth(0), {.body = "other"});
    EXPECT_EQ(call("refresh_builtin_prompts")[2]["synced"], false);
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "third, revised");
}

TEST_F(BuiltinRefreshTest, OnlyTheProgramsOwnFilesInTheHomeAreResynced) {
    for (const char* name : {"notes.md", "sub/online.md"}) {
        write_file(codex_home_ / name, nth(2).text);
        write_file(config_path(), "model_instructions_file = \"" + std::string(name) + "\"\n");
        serve(nth(2), {.body = std::string("revised for ") + name});
        Json status = call("refresh_builtin_prompts");
        EXPECT_EQ(status[2]["synced"], false) << name;
        EXPECT_EQ(read_file(codex_home_ / name), nth(2).text) << name;
        // The next round starts from the built-in text again.
        auto db = open_app_db(engine().paths);
        db.exec("DELETE FROM builtin_prompt_cache");
    }
}

// A saved prompt is the user's text even when it was saved from a template's: enabled, it stays as saved
// and active through a refresh that moves the template on.
TEST_F(BuiltinRefreshTest, AnEnabledSavedPromptIsNeverRewritten) {
    const Json saved = call("save_prompt", {{"prompt", {{"id", ""}, {"title", "Mine"}, {"filename", ""}, {"content", nth(2).text}}}});
    call("enable_saved_prompt", {{"id", saved["id"]}});
    const std::string config = read_file(config_path());
    serve(nth(2), {.body = "revised"});
    Json status = call("refresh_builtin_prompts");
    EXPECT_EQ(status[2]["synced"], false);
    EXPECT_EQ(status[2]["applied"], false);
    EXPECT_EQ(read_file(codex_home_ / "external-prompt.md"), nth(2).text);
    EXPECT_EQ(read_file(config_path()), config);
    Json listed = call("list_saved_prompts");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["active"], true);
}

// One template enabled in two Codex homes: each home's refresh brings its own file up to date, also
// after the other home's refresh moved the cache on, and over more than one step.
TEST_F(BuiltinRefreshTest, ATemplateInTwoHomesFollowsItsTemplateInEach) {
    const fs::path other = root_ / "other-codex";
    fs::create_directories(other);
    const Json in_other = {{"configDir", other.string()}};
    call("enable_instruction");
    call("enable_instruction", in_other);

    serve(nth(2), {.body = "third, second text"});
    EXPECT_EQ(call("refresh_builtin_prompts")[2]["synced"], true);
    // Before its own refresh the other home reads true: the template is applied there, an earlier text.
    Json status = call("get_builtin_prompt_status", in_other);
    for (std::size_t i = 0; i < status.size(); ++i) {
        EXPECT_EQ(status[i]["applied"], i == 2) << i;
        EXPECT_EQ(status[i]["outdated"], i == 2) << i;
    }
    EXPECT_EQ(call("get_builtin_prompt_status")[2]["outdated"], false);
    status = call("refresh_builtin_prompts", in_other);
    EXPECT_EQ(status[2]["synced"], true);
    EXPECT_EQ(status[2]["applied"], true);
    EXPECT_EQ(status[2]["outdated"], false);
    EXPECT_EQ(read_file(other / "online.md"), "third, second text");

    // The first home, one text behind after the other home's next refresh.
    serve(nth(2), {.body = "third, third text"});
    EXPECT_EQ(call("refresh_builtin_prompts", in_other)[2]["synced"], true);
    EXPECT_EQ(call("get_builtin_prompt_status")[2]["outdated"], true);
    status = call("refresh_builtin_prompts");
    EXPECT_EQ(status[2]["synced"], true);
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "third, third text");
    for (std::size_t i = 0; i < status.size(); ++i) EXPECT_EQ(status[i]["applied"], i == 2) << i;

    // A file edited by hand holds no text of the template: it stays as the user left it.
    write_file(other / "online.md", "third, third text\nmy own line\n");
    serve(nth(2), {.body = "third, fourth text"});
    EXPECT_EQ(call("refresh_builtin_prompts", in_other)[2]["synced"], false);
    EXPECT_EQ(read_file(other / "online.md"), "third, third text\nmy own line\n");
    EXPECT_EQ(call("get_builtin_prompt_status", in_other)[2]["applied"], false);
}

// A 200 that is a web page or an error body (a host's error or sign-in page) is no template: refused,
// whatever it claims to be.
TEST_F(BuiltinRefreshTest, OnlyATemplatesTextIsTaken) {
    call("enable_instruction");
    const std::string html = "remote prompt is an HTML page, not a template's Markdown text";
    serve(nth(0), {.headers = {{"Content-Type", "text/markdown"}}, .body = "<!-- edge -->\n<!DOCTYPE html><html><body>Sign in</body></html>"});
    serve(nth(1), {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = "# Looks like Markdown\n"});
    serve(nth(2), {.headers = {{"Content-Type", "text/plain"}}, .body = "{\"message\":\"API rate limit exceeded\"}"});
    serve(nth(3), {.headers = {{"Content-Type", "application/xml"}}, .body = "# Guide\n"});
    serve(nth(4), {.body = "# Guide\n\n<html> is mentioned here\n"});
    Json status = call("refresh_builtin_prompts");
    EXPECT_EQ(status[0]["error"], html);
    EXPECT_EQ(status[1]["error"], html);
    EXPECT_EQ(status[2]["error"], "remote prompt is a JSON document, not a template's Markdown text");
    EXPECT_EQ(status[3]["error"], "remote prompt is an XML document, not a template's Markdown text");
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(cache_column(nth(i), "content"), "<none>") << i;
    EXPECT_EQ(status[4]["error"], nullptr);
    EXPECT_EQ(read_file(codex_home_ / "online.md"), nth(2).text);
}

// The downloads run at once: a host that answers only once all five are asked serves them all.
TEST_F(BuiltinRefreshTest, TheFiveDownloadsRunAtOnce) {
    answer_once_together(5);
    Json status = call("refresh_builtin_prompts");
    for (const Json& entry : status) EXPECT_EQ(entry["error"], nullptr) << entry;
}

// A host that never answers: the template's error says that it timed out, and after how long.
TEST_F(BuiltinRefreshTest, ATimeOutSaysSo) {
    EngineSettings slow = settings();
    slow.hosts.template_timeout = std::chrono::milliseconds(300);
    reopen(slow);
    hold(nth(1));
    Json status = call("refresh_builtin_prompts");
    const std::string error = status[1]["error"].get<std::string>();
    EXPECT_EQ(error, "remote prompt download failed: error sending request for url (https://templates.test" +
                         path_of(nth(1)) + ") (timed out after 0.3 s)");
    EXPECT_EQ(status[0]["error"], nullptr);
}

}  // namespace
}  // namespace hl::test
