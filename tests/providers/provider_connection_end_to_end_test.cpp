// test_provider_connection as the page drives it, through build/harborlite-invoke, against servers on
// 127.0.0.1 that the test starts.
#include <chrono>

#include "providers/connection_server.h"
#include "support/invoke_fixture.h"

namespace hl::test {
namespace {

// The most of a reply the connection test reads.
constexpr std::size_t kReplyLimit = 4 * 1024 * 1024;

// Tests here use the fixture's invoke_ok and invoke_error, so results and failures are seen as the
// page receives them rather than as C++ values.
class ConnectionEndToEndTest : public InvokeFixture {
protected:
    // The error line of a test that must fail.
    std::string failure(const Json& form) { return invoke_error("test_provider_connection", {{"provider", form}}); }
};

TEST_F(ConnectionEndToEndTest, ModelListWithTheSavedKey) {
    RecordingServer server([](const LoopbackRequest&) {
        LoopbackResponse answer = json_answer(R"({"object": "list", "data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})");
        answer.delay = std::chrono::milliseconds(50);
        return answer;
    });
    invoke_ok("save_provider", {{"provider", {{"id", "lab"}, {"baseUrl", server.url("/v1")}, {"apiKey", "sk-lab"}}}});

    // The id names the saved provider and the key is empty, so the saved key sk-lab is sent; the
    // trailing slash of /v1/ is dropped before models is appended.
    Json result = invoke_ok("test_provider_connection", {{"provider", {{"id", "lab"}, {"baseUrl", server.url("/v1/")}, {"apiKey", ""}}}});
    EXPECT_EQ(result["modelCount"], 3);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["status"], 200);
    EXPECT_EQ(result["url"], server.url("/v1/models"));
    // The server's 50 ms delay is a floor for the reported latency.
    EXPECT_GE(result["latencyMs"].get<long long>(), 50);
    // Exactly five members (modelCount, ok, status, url, latencyMs); keyWithheld is absent because
    // the key went to loopback.
    EXPECT_EQ(result.size(), 5u);

    LoopbackRequest seen = server.last();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/v1/models");
    EXPECT_EQ(header_count(seen, "Accept"), 1u);
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Authorization"), "Bearer sk-lab");
    EXPECT_EQ(seen.header("User-Agent"), "Harborlite/0.4.0");

    // Without an id or a key no authorisation header goes out.
    invoke_ok("test_provider_connection", {{"provider", {{"baseUrl", server.url("/v1")}}}});
    EXPECT_EQ(header_count(server.last(), "Authorization"), 0u);
}

TEST_F(ConnectionEndToEndTest, FailingAndEmptyAnswers) {
    RecordingServer server([](const LoopbackRequest& request) {
        if (request.path == "/denied/models") return json_answer(R"({"error": "bad key"})", 401);
        if (request.path == "/empty/models") return LoopbackResponse{.status = 204, .reason = "No Content"};
        std::string body = R"({"data": []})";
        // One byte past the reply limit, padded with spaces so the body is still valid JSON and
        // only its size can cause the refusal.
        body.resize(kReplyLimit + 1, ' ');
        return json_answer(body);
    });
    EXPECT_EQ(failure({{"baseUrl", server.url("/denied")}, {"apiKey", "sk"}}), "Provider returned HTTP 401");
    Json empty = invoke_ok("test_provider_connection", {{"provider", {{"baseUrl", server.url("/empty")}}}});
    EXPECT_EQ(empty["status"], 204);
    // A 204 without a body still succeeds; with nothing to count, modelCount is null.
    EXPECT_TRUE(empty["modelCount"].is_null());
    EXPECT_EQ(failure({{"baseUrl", server.url("/big")}}), "Provider response is too large");
}

TEST_F(ConnectionEndToEndTest, ARedirectToAnotherPortDoesNotCarryTheKey) {
    RecordingServer target([](const LoopbackRequest&) { return json_answer(R"({"data": [1]})"); });
    // origin answers every request with a redirect to target, which listens on another port.
    RecordingServer origin([&](const LoopbackRequest&) { return LoopbackResponse::redirect(target.url("/v1/models")); });
    invoke_ok("save_provider", {{"provider", {{"id", "p"}, {"baseUrl", origin.url("/v1")}, {"apiKey", "sk-saved"}}}});

    // Both a saved key found by id and a typed key are checked; each must reach origin and be
    // dropped when the redirect is followed.
    for (const Json& form : {Json{{"id", "p"}, {"baseUrl", origin.url("/v1")}},
                             Json{{"baseUrl", origin.url("/v1")}, {"apiKey", "sk-typed"}}}) {
        SCOPED_TRACE(form.dump());
        Json result = invoke_ok("test_provider_connection", {{"provider", form}});
        EXPECT_EQ(result["modelCount"], 1);
        EXPECT_EQ(result["url"], origin.url("/v1/models"));
        EXPECT_TRUE(origin.last().header("Authorization").has_value()) << "the key went to its own origin";
        // Each request to origin was followed once to target, so the counts stay equal over both
        // passes.
        EXPECT_EQ(target.requests().size(), origin.requests().size());
        EXPECT_EQ(header_count(target.last(), "Authorization"), 0u);
    }
}

}  // namespace
}  // namespace hl::test
