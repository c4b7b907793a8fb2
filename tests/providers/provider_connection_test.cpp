// test_provider_connection through the dispatcher against servers on 127.0.0.1: the URL it asks,
// which key goes with the request, and how each kind of answer is reported.
#include <SQLiteCpp/Database.h>

#include <atomic>

#include "providers/connection_server.h"
#include "providers/provider_connection.h"
#include "support/codex_home_fixture.h"
#include "storage/app_db.h"

namespace hl::test {
namespace {

// Equal to the reply limit: a body of exactly this size is read, and one byte more is refused.
constexpr std::size_t kFourMiB = 4 * 1024 * 1024;

class ProviderConnectionTest : public CodexHomeTest {
protected:
    // Every request of these tests goes to a server of their own on 127.0.0.1, so the engine's
    // connections are left where they are addressed.
    ProviderConnectionTest() {
        EngineSettings settings = offline_test_settings();
        // Cleared so each request goes to the host and port in its URL, which here is always one
        // of the test's own servers.
        settings.transport.connect_to.clear();
        engine_ = open_test_engine(home_, std::move(settings));
    }

    // Wraps the form under provider, the first place the operation looks for it.
    Json test(const Json& form) { return call("test_provider_connection", {{"provider", form}}); }

    void save(const std::string& id, const std::string& base_url, const std::string& key) {
        call("save_provider", {{"provider", {{"id", id}, {"baseUrl", base_url}, {"apiKey", key}}}});
    }
};

TEST_F(ProviderConnectionTest, RequestsTheModelListUnderTheBaseUrl) {
    RecordingServer server([](const LoopbackRequest&) { return json_answer(R"({"data": [{"id": "a"}, {"id": "b"}]})"); });
    struct Case {
        std::string path;
        std::string requested;
    };
    // Trailing slashes are dropped, a final models segment is not doubled (the match is
    // case-sensitive, so Models gets /models added), and dot segments are resolved first:
    // /a/../v2/./x becomes /v2/x, then /v2/x/models.
    const Case cases[] = {
        {"", "/models"},
        {"/", "/models"},
        {"/v1", "/v1/models"},
        {"/v1///", "/v1/models"},
        {"/v1/models", "/v1/models"},
        {"/v1/models/", "/v1/models"},
        {"/v1/Models", "/v1/Models/models"},
        {"/a/../v2/./x", "/v2/x/models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Spaces around the base URL are trimmed before it is parsed.
        Json result = test({{"baseUrl", "  " + server.url(c.path) + " "}});
        EXPECT_EQ(server.last().path, c.requested);
        EXPECT_EQ(result["url"], server.url(c.requested));
        EXPECT_EQ(result["status"], 200);
        EXPECT_EQ(result["modelCount"], 2);
        EXPECT_EQ(result["ok"], true);
        EXPECT_TRUE(result["latencyMs"].is_number_unsigned() || result["latencyMs"].is_number_integer());
    }
    // `provider`, else `input`, else the whole arguments; other fields play no part.
    call("test_provider_connection", {{"input", {{"baseUrl", server.url("/in")}, {"wireApi", "bad"}, {"model", "!"}}}});
    EXPECT_EQ(server.last().path, "/in/models");
    call("test_provider_connection", {{"baseUrl", server.url("/whole")}});
    EXPECT_EQ(server.last().path, "/whole/models");
}

TEST_F(ProviderConnectionTest, AKeyWithheldFromPlainHttpIsSaidInTheResult) {
    // Written by the test between calls, so it must be atomic.
    std::atomic<int> status = 401;  // read on the server's thread
    RecordingServer server([&](const LoopbackRequest&) { return json_answer("{}", status.load()); });
    EngineSettings settings = offline_test_settings();
    // Maps lan.example.test:80 to the local server, so the URL is plain http to a non-loopback
    // name while the request still arrives here.
    settings.transport.connect_to = {"lan.example.test:80:127.0.0.1:" + std::to_string(server.port())};
    engine_ = open_test_engine(home_, std::move(settings));
    const Json form = {{"baseUrl", "http://lan.example.test/v1"}, {"apiKey", "sk-typed"}};

    // On a failing status the reason the key was withheld is appended to the error text.
    EXPECT_APP_ERROR(test(form), "Provider returned HTTP 401 (the API key was not sent: plain http to a host other "
                                 "than this machine)");
    EXPECT_EQ(header_count(server.last(), "Authorization"), 0u);
    // With 200 the same reason is a result member, and it appears only when a key was typed.
    status = 200;
    EXPECT_EQ(test(form)["keyWithheld"], "the API key was not sent: plain http to a host other than this machine");
    EXPECT_FALSE(test({{"baseUrl", "http://lan.example.test/v1"}}).contains("keyWithheld"));
}

TEST_F(ProviderConnectionTest, AServerThatNeverAnswersFailsAfterTheRequestLimit) {
    EngineSettings settings = offline_test_settings();
    settings.transport.connect_to.clear();
    // The whole request is bounded at 100 ms for this engine.
    settings.waits.provider_request = std::chrono::milliseconds(100);
    engine_ = open_test_engine(home_, std::move(settings));
    // A one-minute delay far past the limit, so the limit and not the server ends the request.
    RecordingServer silent([](const LoopbackRequest&) { return LoopbackResponse{.delay = std::chrono::minutes(1)}; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_APP_ERROR(test({{"baseUrl", silent.url("/v1")}}),
                     "Provider connection failed: error sending request for url (" + silent.url("/v1/models") + ")");
    // Its own limit, not the client's default of 15 seconds.
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(15));
}

TEST_F(ProviderConnectionTest, RefusedBaseUrls) {
    // No baseUrl fails as a relative URL, a non-string is a type error, only http and https are
    // taken, user info, an empty query and fragments are refused, and a port above 65535 fails to
    // parse.
    const std::pair<Json, std::string> cases[] = {
        {Json::object(), "invalid Provider Base URL: relative URL without a base"},
        {{{"baseUrl", 5}}, "baseUrl: invalid type: integer `5`, expected a string"},
        {{{"baseUrl", "ftp://h.test"}}, "Provider Base URL must be an absolute HTTP(S) URL"},
        {{{"baseUrl", "https://u:p@h.test"}}, "Provider Base URL cannot contain credentials, query, or fragment"},
        {{{"baseUrl", "https://h.test/v1?"}}, "Provider Base URL cannot contain credentials, query, or fragment"},
        {{{"baseUrl", "http://h:99999"}}, "invalid Provider Base URL: invalid port number"},
        // A form that is no object has no base URL.
        {"https://h.test", "invalid Provider Base URL: relative URL without a base"},
    };
    for (const auto& c : cases) EXPECT_APP_ERROR(test(c.first), c.second) << c.first.dump();
}

TEST_F(ProviderConnectionTest, TheSavedKeyGoesOnlyToItsOwnOrigin) {
    RecordingServer server([](const LoopbackRequest&) { return json_answer("{}"); });
    RecordingServer other([](const LoopbackRequest&) { return json_answer("{}"); });
    save("mine", server.url("/v1"), "sk-saved");
    save("local", "http://localhost:" + std::to_string(server.port()), "sk-local");

    struct Case {
        Json form;
        const RecordingServer* target;
        std::optional<std::string> authorization;
    };
    const Case cases[] = {
        {{{"id", "mine"}, {"baseUrl", server.url("/v2")}}, &server, "Bearer sk-saved"},
        {{{"id", "mine"}, {"baseUrl", server.url("/v2")}, {"apiKey", ""}}, &server, "Bearer sk-saved"},
        {{{"id", "mine"}, {"baseUrl", server.url("/v1")}, {"apiKey", "sk-form"}}, &server, "Bearer sk-form"},
        {{{"id", "mine"}, {"baseUrl", other.url("/v1")}}, &other, std::nullopt},  // another port
        {{{"id", "local"}, {"baseUrl", server.url()}}, &server, std::nullopt},    // another host name
        {{{"id", "missing"}, {"baseUrl", server.url()}}, &server, std::nullopt},
        {{{"baseUrl", server.url()}}, &server, std::nullopt},
        // A typed key goes wherever the user points it, on loopback or https.
        {{{"id", "mine"}, {"baseUrl", other.url()}, {"apiKey", "sk-typed"}}, &other, "Bearer sk-typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.dump());
        test(c.form);
        LoopbackRequest seen = c.target->last();
        EXPECT_EQ(seen.header("Authorization"), c.authorization);
        // Counting headers also catches a key sent twice.
        EXPECT_EQ(header_count(seen, "Authorization"), c.authorization ? 1u : 0u);
    }
}

TEST_F(ProviderConnectionTest, KeysTravelOnlyOverHttpsOrToLoopback) {
    // Any https host may get a key; plain http only 127.x.x.x, localhost and [::1]. Names that
    // merely begin with 127 or localhost, other addresses and unparseable text give false.
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.test/v1", true},  {"http://api.example.test/v1", false},
        {"http://127.0.0.1:8080", true},        {"http://127.1.2.3", true},
        {"http://localhost:11434/v1", true},    {"http://[::1]:8080", true},
        {"http://127.example.test", false},     {"http://128.0.0.1", false},
        {"http://localhost.example.test", false}, {"http://[::2]", false},
        {"http://10.0.0.5:8000", false},        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(key_may_be_sent_to(url), allowed) << url;

    // Port 443 equals https's default, host case is ignored, scheme and port must match, and an
    // empty URL matches nothing.
    const std::tuple<const char*, const char*, bool> origins[] = {
        {"https://h.test/v1", "https://h.test:443/other", true},
        {"https://h.test", "http://h.test", false},
        {"https://h.test", "https://H.TEST", true},
        {"https://h.test", "https://h.test:8443", false},
        {"https://h.test", "https://g.test", false},
        {"https://h.test", "", false},
    };
    for (const auto& [a, b, same] : origins) EXPECT_EQ(same_origin(a, b), same) << a << " " << b;
}

TEST_F(ProviderConnectionTest, ASavedKeyThatCannotBeReadFailsTheTest) {
    RecordingServer server([](const LoopbackRequest&) { return json_answer("{}"); });
    save("broken", server.url(), "sk");
    {
        // Replaces the stored key with text that cannot be decrypted; the scope closes this
        // connection before the next call.
        SQLite::Database db = open_app_db(engine().paths);
        db.exec("UPDATE providers SET api_key='dpapi:v1:%%%' WHERE id='broken'");
    }
    EXPECT_APP_ERROR(test({{"id", "broken"}, {"baseUrl", server.url()}}), "saved Provider API Key cannot be decrypted");
    // The failure happens before any request is sent.
    EXPECT_EQ(server.requests().size(), 0u);
    // Pointed elsewhere the saved key is not needed, so it is not read.
    RecordingServer other([](const LoopbackRequest&) { return json_answer("{}"); });
    EXPECT_EQ(test({{"id", "broken"}, {"baseUrl", other.url()}})["status"], 200);
}

TEST_F(ProviderConnectionTest, AnswersAndTheirReports) {
    // Spaces pad the JSON to exactly kFourMiB bytes.
    const std::string exact_body = [] {
        std::string body = R"({"data": [1, 2, 3]})";
        return body + std::string(kFourMiB - body.size(), ' ');
    }();
    struct Case {
        const char* name;
        LoopbackResponse answer;
        Json model_count;
        std::string error;  // empty: success
    };
    // 201 with empty data counts 0; a body with no data array, or not JSON, succeeds with a null
    // count; the 4 MiB boundary holds with or without a length, and one byte over is refused by
    // length or chunked; 304 and other non-2xx statuses fail.
    const Case cases[] = {
        {"models", json_answer(R"({"data": []})", 201), 0, ""},
        {"no data", json_answer(R"({"models": [1]})"), nullptr, ""},
        {"data object", json_answer(R"({"data": {"a": 1}})"), nullptr, ""},
        {"array body", json_answer("[1, 2]"), nullptr, ""},
        {"not json", LoopbackResponse{.body = "hello"}, nullptr, ""},
        {"empty 204", LoopbackResponse{.status = 204, .reason = "No Content"}, nullptr, ""},
        {"exactly 4 MiB", json_answer(exact_body), 3, ""},
        {"exactly 4 MiB, no length", LoopbackResponse{.body = exact_body, .omit_content_length = true}, 3, ""},
        {"one byte over", json_answer(exact_body + " "), nullptr, "Provider response is too large"},
        {"one byte over, chunked", LoopbackResponse{.body = exact_body + " ", .chunked = true}, nullptr,
         "Provider response is too large"},
        {"401", json_answer(R"({"error": "no"})", 401), nullptr, "Provider returned HTTP 401"},
        {"500", LoopbackResponse{.status = 500, .reason = "Oops"}, nullptr, "Provider returned HTTP 500"},
        {"304", LoopbackResponse{.status = 304, .reason = "Not Modified"}, nullptr, "Provider returned HTTP 304"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per case; its handler borrows c, which outlives it within the iteration.
        RecordingServer server([&](const LoopbackRequest&) { return c.answer; });
        if (c.error.empty()) {
            Json result = test({{"baseUrl", server.url()}});
            EXPECT_EQ(result["modelCount"], c.model_count);
            // The status reported is the server's own, such as 201.
            EXPECT_EQ(result["status"], c.answer.status);
        } else {
            EXPECT_APP_ERROR(test({{"baseUrl", server.url()}}), c.error);
        }
    }
}

TEST_F(ProviderConnectionTest, TransportAndBodyFailures) {
    // A port that refuses connections gives the send error naming the full models URL.
    RefusingLoopbackPort refusing;
    EXPECT_APP_ERROR(test({{"baseUrl", refusing.url("/v1")}}),
              "Provider connection failed: error sending request for url (" + refusing.url("/v1/models") + ")");

    // A key that would break the request line is refused, as a save would, before anything is sent.
    RecordingServer server([](const LoopbackRequest&) { return json_answer("{}"); });
    // CR LF in the key would add a header line, so the key is refused by character.
    EXPECT_APP_ERROR(test({{"baseUrl", server.url()}, {"apiKey", "sk\r\nX-Injected: 1"}}),
              "Provider API Key contains a control character (U+000D, a line break): enter the key again without it");
    EXPECT_EQ(server.requests().size(), 0u);

    // The head arrives, the body is cut short: the reading failure's own text, as an I/O error.
    RecordingServer short_body([](const LoopbackRequest&) {
        // Content-Length promises 100 bytes but 4 are sent; the automatic length is omitted so the
        // false one stands.
        return LoopbackResponse{.headers = {{"Content-Length", "100"}}, .body = "{\"da", .omit_content_length = true};
    });
    EXPECT_APP_ERROR_KIND(test({{"baseUrl", short_body.url()}}), ErrorKind::Io,
                          "request or response body error for url (" + short_body.url("/models") + ")");
    // The status is judged before the body is read.
    RecordingServer short_refusal([](const LoopbackRequest&) {
        // Same short body with 403: the status is reported, not the body error.
        return LoopbackResponse{.status = 403, .headers = {{"Content-Length", "100"}}, .body = "x", .omit_content_length = true};
    });
    EXPECT_APP_ERROR(test({{"baseUrl", short_refusal.url()}}), "Provider returned HTTP 403");
}

}  // namespace
}  // namespace hl::test
