/*
 * Exercises HttpClient::send against a loopback HTTP server whose handler lambda builds each
 * LoopbackResponse from the LoopbackRequest it receives, so a test can check both what the client
 * sent and what it reported back. One client, shared by most tests, carries a fixed user agent and
 * a long default time-out; each request can override the method, headers, body, time-out, status
 * checking and body limit. Failures are asserted as AppError of kind Http, with messages that name
 * the stage (builder, sending, redirect, body) and the URL involved. The last two tests pair
 * send's max_body_bytes with read_body_limited, which turns a truncated or over-declared body into
 * a Message error.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/app_error_assertions.h"
#include "support/loopback_http_server.h"
#include "support/patience.h"
#include "util/app_error.h"

namespace hl {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::LoopbackRequest;
using test::LoopbackResponse;

// The User-Agent assertions below expect this agent string, and every request made without its own
// time-out gets the patient 15 s default.
const HttpClient shared_client("Harborlite/0.4.0", test::patient(15s));

TEST(HttpClient, GetRoundTripCarriesUserAgentAndReportsTheResponse) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        // No status is set, so this relies on the LoopbackResponse default, which the test expects
        // to be 200; the two echo headers let the test see the request's agent and its method and
        // path.
        return LoopbackResponse{.reason = "Fine",
                                .headers = {{"X-Echo-Agent", request.header("User-Agent").value_or("")},
                                            {"X-Echo-Target", request.method + " " + request.path}},
                                .body = "hello"};
    });
    HttpResponse response = shared_client.send({.url = server.url("/models?page=2")});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "Fine");
    // The reported URL keeps the query string exactly as it was sent.
    EXPECT_EQ(response.url, server.url("/models?page=2"));
    // Header lookup ignores case: the server wrote "X-Echo-Agent" and the test reads it back in
    // lower and upper case.
    EXPECT_EQ(response.header("x-echo-agent"), "Harborlite/0.4.0");
    EXPECT_EQ(response.header("X-ECHO-TARGET"), "GET /models?page=2");
    // content_length is the declared length: "hello" is 5 bytes.
    EXPECT_EQ(response.content_length, 5u);
    EXPECT_EQ(response.body, "hello");
    EXPECT_FALSE(response.body_truncated);
    // An absent header is nullopt, not an empty string.
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
}

TEST(HttpClient, PostSendsBodyAndOnlyTheHeadersGiven) {
    // Captured by reference and overwritten on every request, so after each send it holds only the
    // latest request.
    LoopbackRequest seen;
    LoopbackHttpServer server([&](const LoopbackRequest& request) {
        seen = request;
        return LoopbackResponse{.status = 201, .reason = "Created", .body = "{\"ok\":true}"};
    });
    // Large enough that curl would otherwise ask for "100-continue" and wait for it.
    std::string body(70000, 'x');
    // No Content-Type is given here, and the test expects none to be added; with a 70000-byte body
    // it also expects no Expect header to be sent.
    HttpResponse response = shared_client.send({.method = "POST",
                                         .url = server.url("/v1/update"),
                                         .headers = {{"Authorization", "Bearer k"}},
                                         .body = body});
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.header("User-Agent"), "Harborlite/0.4.0");
    EXPECT_EQ(seen.header("Authorization"), "Bearer k");
    EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen.header("Expect"), std::nullopt);

    // Same server again; seen now reflects this request, with the caller's Content-Type passed
    // through.
    shared_client.send({.method = "POST",
                 .url = server.url("/json"),
                 .headers = {{"Content-Type", "application/json"}},
                 .body = "{}"});
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.body, "{}");
}

TEST(HttpClient, RequestTimeoutReplacesTheDefault) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        // /slow answers after 5000ms and everything else after 300ms, so the time-outs below fall
        // on either side of these delays.
        return LoopbackResponse{.body = "late", .delay = request.path == "/slow" ? 5000ms : 300ms};
    });
    // A short per-request time-out wins over a long default ...
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = server.url("/slow"), .timeout = 100ms}), ErrorKind::Http, "error sending request for url (" + server.url("/slow") + ")");
    // ... and a longer one over a short default.
    const HttpClient impatient("Harborlite/0.4.0", 50ms);
    // A 50ms default is shorter than the 300ms delay for /a, so the request times out; the next
    // line raises only that request's time-out and gets the body.
    EXPECT_APP_ERROR_KIND(impatient.send({.url = server.url("/a")}), ErrorKind::Http, "error sending request for url (" + server.url("/a") + ")");
    EXPECT_EQ(impatient.send({.url = server.url("/a"), .timeout = test::patient(5s)}).body, "late");
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalUrl) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        // The chain is /start to /middle (301), then to /end?x=1 (302); the final body shows the
        // method stayed GET.
        if (request.path == "/start") return LoopbackResponse::redirect("/middle", 301);
        if (request.path == "/middle") return LoopbackResponse::redirect("/end?x=1", 302);
        return LoopbackResponse{.body = request.method + " " + request.path};
    });
    HttpResponse response = shared_client.send({.url = server.url("/start")});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, server.url("/end?x=1"));
    EXPECT_EQ(response.body, "GET /end?x=1");
    EXPECT_EQ(response.header("Location"), std::nullopt);  // headers are the final response's only
}

TEST(HttpClient, RedirectLimitIsTen) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        // substr(5) skips "/hop/", so "/hop/10" gives 10.
        int left = std::stoi(request.path.substr(5));
        if (left == 0) return LoopbackResponse{.body = "arrived"};
        return LoopbackResponse::redirect("/hop/" + std::to_string(left - 1));
    });
    // /hop/10 needs exactly ten redirects (10 to 9, and so on down to 1 to 0) and arrives.
    EXPECT_EQ(shared_client.send({.url = server.url("/hop/10")}).body, "arrived");
    // /hop/11 would need eleven. The tenth redirect comes from /hop/2, so the client is at /hop/1
    // when it refuses the eleventh, and that is the URL the error names.
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = server.url("/hop/11")}), ErrorKind::Http, "error following redirect for url (" + server.url("/hop/1") + ")");
}

TEST(HttpClient, RedirectOnlyToHttpOrHttps) {
    // Each target gets a fresh server, so request_count starts at zero on every pass.
    for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        LoopbackHttpServer server([&](const LoopbackRequest&) { return LoopbackResponse::redirect(target); });
        EXPECT_APP_ERROR_KIND(shared_client.send({.url = server.url("/go")}), ErrorKind::Http, "error following redirect for url (" + server.url("/go") + ")")
            << target;
        // Only /go was served: the refused target was never fetched.
        EXPECT_EQ(server.request_count(), 1);
    }
}

TEST(HttpClient, ErrorForStatusNamesCodeReasonAndUrl) {
    struct Case {
        int status;
        std::string reason_sent;
        std::string expected;  // before " for url (...)"
    };
    // 401 with "Nope" shows that a known code takes its standard phrase, not the server's. 499
    // "Odd" has no standard phrase, so the server's reason is used, and 599 with an empty reason
    // gets the bare code. 4xx codes are reported as client errors and 5xx codes as server errors.
    const Case cases[] = {
        {404, "Not Found", "HTTP status client error (404 Not Found)"},
        {401, "Nope", "HTTP status client error (401 Unauthorized)"},  // the standard phrase, not the server's
        {503, "Service Unavailable", "HTTP status server error (503 Service Unavailable)"},
        {499, "Odd", "HTTP status client error (499 Odd)"},
        {599, "", "HTTP status server error (599)"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server([&](const LoopbackRequest& request) {
            if (request.path == "/old") return LoopbackResponse::redirect("/new");
            return LoopbackResponse{.status = c.status, .reason = c.reason_sent, .body = "{}"};
        });
        // The error names /new, the URL after the redirect, not the /old that was requested.
        EXPECT_APP_ERROR_KIND(shared_client.send({.url = server.url("/old"), .error_for_status = true}), ErrorKind::Http, c.expected + " for url (" + server.url("/new") + ")");
        // Without the flag the response is handed back as it is.
        HttpResponse response = shared_client.send({.url = server.url("/old")});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, "{}");
    }
}

TEST(HttpClient, RequestsCurlCannotTakeAreBuilderErrors) {
    LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackResponse{}; });
    // A string that does not parse as a URL, or has no scheme, gives a builder error with no URL
    // attached.
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = "not a url"}), ErrorKind::Http, "builder error");
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = "127.0.0.1/x"}), ErrorKind::Http, "builder error");
    // These parse but use schemes the client refuses, so the message carries the URL.
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = "ftp://127.0.0.1/file"}), ErrorKind::Http, "builder error for url (ftp://127.0.0.1/file)");
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = "file:///etc/passwd"}), ErrorKind::Http, "builder error for url (file:///etc/passwd)");
    // A header must not be able to add lines of its own to the request.
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = server.url(), .headers = {{"X-A", "1\r\nX-Injected: 2"}}}), ErrorKind::Http, "builder error");
    // A header name containing a space is refused just as a value containing CRLF is.
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = server.url(), .headers = {{"Bad Name", "1"}}}), ErrorKind::Http, "builder error");
    // None of the refused requests reached the server.
    EXPECT_EQ(server.request_count(), 0);
}

TEST(HttpClient, TransportFailures) {
    // A connection refused on the port fails at the sending stage.
    test::RefusingLoopbackPort refusing;
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = refusing.url("/v1/models")}), ErrorKind::Http, "error sending request for url (" + refusing.url("/v1/models") + ")");

    // Declares 100 bytes, sends 4 and closes: the failure comes while reading the body.
    LoopbackHttpServer short_body([](const LoopbackRequest&) {
        // omit_content_length stops the server from writing the real length, so the explicit "100"
        // header stands while only the 4 bytes of "part" are sent.
        return LoopbackResponse{.headers = {{"Content-Length", "100"}}, .body = "part", .omit_content_length = true};
    });
    EXPECT_APP_ERROR_KIND(shared_client.send({.url = short_body.url("/x")}), ErrorKind::Http, "request or response body error for url (" + short_body.url("/x") + ")");
}

TEST(ReadBodyLimited, AcceptsExactlyTheLimitAndRefusesMore) {
    // Declared sends Content-Length, Chunked uses chunked encoding, and UntilClose sends neither,
    // so the body ends when the connection closes.
    enum class Framing { Declared, Chunked, UntilClose };
    struct Case {
        std::size_t size;
        Framing framing;
        bool accepted;
    };
    // Sizes sit on either side of the limit of 10 for every framing. Also covered: an empty body
    // ending at close, and 5000 chunked bytes far past the limit.
    const Case cases[] = {
        {10, Framing::Declared, true},    {11, Framing::Declared, false},   {10, Framing::Chunked, true},
        {11, Framing::Chunked, false},    {10, Framing::UntilClose, true},  {11, Framing::UntilClose, false},
        {0, Framing::UntilClose, true},   {5000, Framing::Chunked, false},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server([&](const LoopbackRequest&) {
            return LoopbackResponse{.body = std::string(c.size, 'b'),
                                    .omit_content_length = c.framing == Framing::UntilClose,
                                    .chunked = c.framing == Framing::Chunked};
        });
        SCOPED_TRACE(testing::Message() << c.size << " bytes, framing " << static_cast<int>(c.framing));
        HttpResponse response = shared_client.send({.url = server.url(), .max_body_bytes = 10});
        // A length is reported only when the server declared one.
        EXPECT_EQ(response.content_length.has_value(), c.framing == Framing::Declared);
        EXPECT_EQ(response.body_truncated, !c.accepted);
        // Even a refused body is cut off at the limit: 11 chunked bytes leave at most 10 in body,
        // with body_truncated set.
        EXPECT_LE(response.body.size(), 10u);
        if (c.accepted) {
            // When nothing was truncated, read_body_limited hands back the body unchanged.
            EXPECT_EQ(read_body_limited(std::move(response), 10, "Provider response"), std::string(c.size, 'b'));
        } else {
            EXPECT_APP_ERROR_KIND(read_body_limited(std::move(response), 10, "Provider response"), ErrorKind::Message,
                                  "Provider response is too large");
        }
    }
}

TEST(ReadBodyLimited, DeclaredLengthOverTheLimitIsRefusedUnread) {
    LoopbackHttpServer server([](const LoopbackRequest&) {
        return LoopbackResponse{.body = std::string(1 << 20, 'z')};
    });
    // The server declares 1 << 20 = 1048576 bytes against a limit of 1000.
    HttpResponse response = shared_client.send({.url = server.url(), .max_body_bytes = 1000});
    EXPECT_EQ(response.content_length, 1u << 20);
    // Because the declared length is already over the limit, the body is left unread and stays
    // empty.
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(response.body_truncated);
    EXPECT_APP_ERROR(read_body_limited(std::move(response), 1000, "GitHub archive"), "GitHub archive is too large");

    // The declared length alone decides, also for a response built without the client.
    HttpResponse declared{.content_length = 11, .body = "short"};
    // A declared 11 is over the limit of 10, so this throws even though the body holds only 5
    // bytes.
    EXPECT_THROW(read_body_limited(declared, 10, "x"), AppError);
}

}  // namespace
}  // namespace hl
