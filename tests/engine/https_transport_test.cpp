// The client against the loopback HTTPS server: production-like names reach it only through the
// test transport, certificates are still checked, and a redirect filter stops a request at the hop.

#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "support/app_error_assertions.h"
#include "support/loopback_https_server.h"
#include "support/patience.h"

namespace hl::test {
namespace {

using namespace std::chrono_literals;

TEST(HttpsTransport, NamedHostsReachTheServerWithTheirCertificateChecked) {
    LoopbackHttpsServer server({"files.test"}, [](const LoopbackRequest& request) {
        return LoopbackResponse{.headers = {{"Content-Type", "text/plain"}}, .body = "got " + request.path};
    });
    HttpClient client("agent", patient(15s), server.transport());
    HttpResponse response = client.send({.url = "https://files.test:8443/a/b.md?x=1"});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "got /a/b.md?x=1");

    // Without the throw-away authority the same server is not trusted.
    HttpTransport untrusted = server.transport();
    untrusted.ca_file.clear();
    untrusted.ca_file = "/dev/null";
    EXPECT_APP_ERROR(HttpClient("agent", 15s, untrusted).send({.url = "https://files.test/"}),
                     "error sending request for url (https://files.test/)");
    // A name the certificate does not carry fails its host check; any other host goes nowhere.
    HttpTransport other = server.transport();
    other.connect_to.insert(other.connect_to.begin(), "wrong.test::127.0.0.1:" + std::to_string(server.port()));
    EXPECT_APP_ERROR(HttpClient("agent", 15s, other).send({.url = "https://wrong.test/"}),
                     "error sending request for url (https://wrong.test/)");
    EXPECT_APP_ERROR(client.send({.url = "https://example.com/"}),
                     "error sending request for url (https://example.com/)");
    EXPECT_EQ(server.request_count(), 1);
}

TEST(HttpsTransport, RedirectFilterStopsBeforeTheNextHop) {
    LoopbackHttpsServer server({"a.test", "b.test"}, [](const LoopbackRequest& request) {
        if (request.path == "/same") return LoopbackResponse::redirect("/final");
        if (request.path == "/other") return LoopbackResponse::redirect("https://b.test/final");
        if (request.path == "/plain") return LoopbackResponse::redirect("http://a.test/final");
        return LoopbackResponse{.body = "final"};
    });
    HttpClient client("agent", patient(15s), server.transport());
    auto only_a = [](std::string_view url) { return url.starts_with("https://a.test/"); };
    HttpResponse followed = client.send({.url = "https://a.test/same", .allow_redirect = only_a});
    EXPECT_EQ(followed.body, "final");
    EXPECT_EQ(followed.url, "https://a.test/final");
    EXPECT_EQ(server.request_count(), 2);
    for (const char* path : {"/other", "/plain"}) {
        std::string url = std::string("https://a.test") + path;
        EXPECT_APP_ERROR(client.send({.url = url, .allow_redirect = only_a}),
                         "error following redirect for url (" + url + ")");
    }
    EXPECT_EQ(server.request_count(), 4);
}

}  // namespace
}  // namespace hl::test
