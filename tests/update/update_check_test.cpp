/*
 * Tests the online update check. It POSTs a compact JSON body to the configured update host,
 * naming the product, the current version and two flags, then validates the reply and hands it
 * back normalised. A loopback UpdateService records every request and serves the reply or response
 * a test sets. The fixture's engine is opened against that service, so check() goes through the
 * same operation path and argument reading as a real call. The tests cover the request's shape,
 * version checks made before any request, normalisation, one message per reply fault, transport
 * and size limits, and the URL and file-name helpers called directly.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "lib/operation_table.h"
#include "support/app_error_assertions.h"
#include "update/update_service_fixture.h"
#include "util/json_text.h"

namespace hl {
namespace {

using namespace std::chrono_literals;
using test::LoopbackResponse;

// 64 hex characters, the length of a SHA-256 digest written in hex.
const std::string kDigest(64, 'a');

// Holds every member the checks require, each with a valid type. The update reply adds a URL on
// the service's host and a digest.
Json no_update_reply() {
    return {{"ok", true},    {"hasUpdate", false}, {"version", "0.4.0"}, {"url", ""},
            {"notes", ""},   {"message", ""},      {"force", false},     {"publishedAt", "2026-12-01"}};
}

Json update_reply() {
    Json reply = no_update_reply();
    reply["hasUpdate"] = true;
    reply["version"] = "0.5.0";
    reply["url"] = "https://updates.test/pkg/harborlite-0.5.0.zip";
    reply["sha256"] = kDigest;
    return reply;
}

class UpdateCheck : public ::testing::Test {
protected:
    // Through the operation, which reads the arguments.
    Json check(const Json& arguments = Json::object()) { return run_operation(*engine, "check_online_update", arguments); }
    // Sets the service's next reply, then runs the check with default arguments.
    Json check_reply(const Json& reply) {
        service.reply(reply);
        return check();
    }
    Json last_request_body() const { return parse_json_text(service.requests().back().body); }

    test::UpdateService service;
    // Used only by the test that calls check_online_update directly with an offline client.
    UpdateSettings settings{.host = "updates.test"};
    test::TempHome home;
    std::shared_ptr<Engine> engine = test::open_test_engine(home, test::update_test_settings(service));
};

TEST_F(UpdateCheck, RequestCarriesTheVersionAndFlagsAsSortedJson) {
    // With no arguments, the body carries the version 0.4.0 and both flags false. Its keys are in
    // alphabetical order with no whitespace.
    check_reply(no_update_reply());
    const auto request = service.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/harborlite/update");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Host"), "updates.test");
    EXPECT_EQ(request.body,
              R"({"allowCurrentVersion":false,"currentVersion":"0.4.0","includeCurrent":false,"product":"Harborlite"})");

    // allowSameVersion sets both flags, and an explicit includeCurrent or allowCurrentVersion
    // overrides only its own flag. For example, allowSameVersion true with includeCurrent false
    // sends includeCurrent false and allowCurrentVersion true.
    struct Case {
        Json arguments;
        bool include_current;
        bool allow_current;
    };
    const std::vector<Case> cases = {
        {{{"allowSameVersion", true}}, true, true},
        {{{"allowSameVersion", true}, {"includeCurrent", false}}, false, true},
        {{{"allowSameVersion", true}, {"allowCurrentVersion", false}}, true, false},
        {{{"includeCurrent", true}, {"allowSameVersion", false}}, true, false},
    };
    for (const Case& c : cases) {
        check(c.arguments);
        EXPECT_EQ(last_request_body()["includeCurrent"], c.include_current) << c.arguments;
        EXPECT_EQ(last_request_body()["allowCurrentVersion"], c.allow_current) << c.arguments;
    }
    // A version with pre-release and build parts is sent unchanged.
    check({{"currentVersion", "1.2.3-beta+7"}});
    EXPECT_EQ(last_request_body()["currentVersion"], "1.2.3-beta+7");
}

TEST_F(UpdateCheck, MalformedCurrentVersionFailsBeforeAnyRequest) {
    service.reply(no_update_reply());
    // Rejected: 65 characters, a leading '-' or '.', an inner blank, an empty string and a leading
    // blank. 64 nines are accepted, so the length limit is 64.
    for (const std::string& version : {std::string(65, '1'), std::string("-1.0"), std::string(".1"),
                                      std::string("1 2"), std::string(""), std::string(" 1.0")}) {
        EXPECT_APP_ERROR(check({{"currentVersion", version}}), "当前版本号格式无效，无法检查更新") << version;
    }
    // None of the rejected versions sent a request; the accepted one sent exactly one.
    EXPECT_TRUE(service.requests().empty());
    check({{"currentVersion", std::string(64, '9')}});
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(UpdateCheck, AcceptedReplyComesBackNormalisedWithUnknownMembersKept) {
    // Surrounding blanks are trimmed from version, url and sha256. The digest is lower-cased, and
    // the artifact type "Application/Zip" becomes "zip". A member the check does not know,
    // sameVersion, is kept, and notes come back as sent.
    Json reply = update_reply();
    reply["version"] = "  0.5.0\n";
    reply["url"] = " https://updates.test:443/pkg/Release%201.ZIP?x=1 ";
    reply["sha256"] = " " + std::string(64, 'F') + " ";
    reply["artifactType"] = "Application/Zip";
    reply["sameVersion"] = false;
    reply["notes"] = "<b>not markup</b>";
    Json result = check_reply(reply);
    EXPECT_EQ(result["version"], "0.5.0");
    EXPECT_EQ(result["url"], "https://updates.test:443/pkg/Release%201.ZIP?x=1");
    // Without a given filename, it is the URL's last path segment without the query, with
    // percent-encoding kept.
    EXPECT_EQ(result["filename"], "Release%201.ZIP");
    EXPECT_EQ(result["sha256"], std::string(64, 'f'));
    EXPECT_EQ(result["artifactType"], "zip");
    EXPECT_EQ(result["sameVersion"], false);
    EXPECT_EQ(result["notes"], "<b>not markup</b>");

    // A reply without an update still gets filename, sha256 and url as empty strings, and
    // artifactType defaults to "zip".
    Json none = check_reply(no_update_reply());
    EXPECT_EQ(none["filename"], "");
    EXPECT_EQ(none["artifactType"], "zip");
    EXPECT_EQ(none["sha256"], "");
    EXPECT_EQ(none["url"], "");

    Json named = update_reply();
    named["filename"] = "harborlite-0.5.0-linux.zip";
    EXPECT_EQ(check_reply(named)["filename"], "harborlite-0.5.0-linux.zip");
    named["filename"] = "   ";  // blank counts as absent
    EXPECT_EQ(check_reply(named)["filename"], "harborlite-0.5.0.zip");
}

// Each row changes the valid update reply and expects the error of the first failing step.
TEST_F(UpdateCheck, EachReplyFaultHasItsMessage) {
    // The rows run in checking order. Every member's type is checked before ok, so a refusal that
    // lacks hasUpdate reports the field. A bad URL or a 63-digit digest is refused even when there
    // is no update. A refusal's own message is returned verbatim, blanks included, and a blank one
    // gives the generic refusal message.
    const std::string bad_url = "更新服务返回了无效的下载地址";
    const std::string bad_name = "Update service returned an invalid package filename";
    const std::string bad_digest = "更新服务未提供有效的安装包 SHA-256";
    struct Case {
        std::string name;
        Json change;  // members to set; null removes the member
        std::string error;
    };
    const std::vector<Case> cases = {
        {"members come before ok", {{"ok", false}, {"hasUpdate", nullptr}, {"message", "denied"}}, "更新服务返回格式无效：字段 hasUpdate"},
        {"ok missing", {{"ok", nullptr}}, "更新服务返回格式无效：字段 ok"},
        {"force as text", {{"force", "no"}}, "更新服务返回格式无效：字段 force"},
        {"publishedAt missing", {{"publishedAt", nullptr}}, "更新服务返回格式无效：字段 publishedAt"},
        {"notes as number", {{"notes", 1}}, "更新服务返回格式无效：字段 notes"},
        {"empty version", {{"version", " "}}, "当前版本号格式无效，无法检查更新"},
        {"another host", {{"url", "https://elsewhere.test/a.zip"}}, bad_url},
        {"plain http", {{"url", "http://updates.test/a.zip"}}, bad_url},
        {"port 8443", {{"url", "https://updates.test:8443/a.zip"}}, bad_url},
        {"user name", {{"url", "https://me@updates.test/a.zip"}}, bad_url},
        {"zip.exe", {{"url", "https://updates.test/a.zip.exe"}}, bad_url},
        {"not a url", {{"url", "updates.test/a.zip"}}, bad_url},
        {"bad url without update", {{"hasUpdate", false}, {"url", "http://updates.test/a.zip"}}, bad_url},
        {"artifact with blank", {{"artifactType", " zip"}}, "Update service returned an unsupported update package"},
        {"artifact exe", {{"artifactType", "exe"}}, "Update service returned an unsupported update package"},
        {"drive in last segment", {{"url", "https://updates.test/pkg/c:pkg.zip"}}, bad_name},
        {"directory in filename", {{"filename", "dir/a.zip"}}, bad_name},
        {"dot-dot filename", {{"filename", ".."}}, bad_name},
        {"trailing blank filename", {{"filename", "a.zip "}}, bad_name},
        {"backslash filename", {{"filename", "dir\\a.zip"}}, bad_name},
        {"filename not zip", {{"filename", "a.exe"}}, bad_name},
        {"update without url", {{"url", "  "}}, "更新服务未提供新版本下载地址"},
        {"update without digest", {{"sha256", nullptr}}, bad_digest},
        {"63 digits", {{"sha256", std::string(63, 'a')}}, bad_digest},
        {"63 digits without update", {{"hasUpdate", false}, {"sha256", std::string(63, 'a')}}, bad_digest},
        {"digest not hex", {{"sha256", std::string(63, 'a') + "g"}}, bad_digest},
        {"refused with blank message", {{"ok", false}, {"message", " \t"}}, "更新服务拒绝了本次请求"},
        {"refused with message", {{"ok", false}, {"message", "  维护中 "}}, "  维护中 "},
    };
    for (const Case& c : cases) {
        Json reply = update_reply();
        // A null value erases the member, so the same table can both change and remove members.
        for (const auto& [key, value] : c.change.items()) {
            if (value.is_null()) reply.erase(key);
            else reply[key] = value;
        }
        service.reply(reply);
        EXPECT_APP_ERROR(check(), c.error) << c.name;
    }
}

TEST_F(UpdateCheck, TransportStatusAndBodyFailures) {
    // Non-2xx statuses report their code, including a 302 that has no Location. Redirects to plain
    // http or to another host fail as a connection error. A body over 65,536 bytes is refused
    // whether sent whole or chunked.
    const std::string too_large = "update service response is too large";
    struct Case {
        std::string name;
        LoopbackResponse response;
        std::string error;
    };
    // Valid JSON padded with blanks to 65,537 bytes.
    std::string big = no_update_reply().dump();
    // Trailing spaces keep the JSON valid, so only the size can make the check fail.
    big.append(65537 - big.size(), ' ');
    const std::vector<Case> cases = {
        {"503", {.status = 503, .reason = "Service Unavailable", .body = "down"}, "更新服务暂时不可用（HTTP 503）"},
        {"302 without location", {.status = 302, .reason = "Found"}, "更新服务暂时不可用（HTTP 302）"},
        {"65,537 bytes", {.body = big}, too_large},
        {"65,537 bytes chunked", {.body = big, .chunked = true}, too_large},
        {"not JSON", {.body = "{\"ok\": tru"}, "更新服务返回了无效的 JSON 数据"},
        {"empty body", {.body = ""}, "更新服务返回了无效的 JSON 数据"},
        {"not an object", {.body = "[1]"}, "更新服务返回格式无效"},
        {"redirect to plain http", LoopbackResponse::redirect("http://updates.test/v1/harborlite/update", 307),
         "无法连接更新服务器，请检查网络后重试"},
        {"redirect elsewhere", LoopbackResponse::redirect("https://elsewhere.test/v1/harborlite/update", 307),
         "无法连接更新服务器，请检查网络后重试"},
    };
    for (const Case& c : cases) {
        service.route(test::kCheckPath, c.response);
        EXPECT_APP_ERROR(check(), c.error) << c.name;
    }
    // The refused redirects never reached the other place.
    for (const auto& request : service.requests()) EXPECT_EQ(request.header("Host"), "updates.test");

    // Exactly 65,536 bytes is still accepted, one below the refused size.
    std::string exact = no_update_reply().dump();
    exact.append(65536 - exact.size(), ' ');
    service.route(test::kCheckPath, {.body = exact});
    EXPECT_EQ(check()["hasUpdate"], false);
}

TEST_F(UpdateCheck, UnreachableServiceHidesTheClientError) {
    // Calls the check directly with an offline client. The client's own error is replaced by the
    // generic connection message.
    const HttpClient offline(kUserAgent, 15s, test::offline_test_settings().transport);
    EXPECT_APP_ERROR(check_online_update(offline, settings, UpdateRequest{}), "无法连接更新服务器，请检查网络后重试");
}

// A fresh engine runs the check with an explicit current version. Being read-only, the check must
// not create the update status file.
TEST_F(UpdateCheck, RunsAsReadOnlyOperationOnTheEnginesUpdateHost) {
    test::TempHome home;
    auto engine = test::open_test_engine(home, test::update_test_settings(service));
    service.reply(update_reply());
    Json result = run_operation(*engine, "check_online_update", {{"currentVersion", "0.4.0"}});
    EXPECT_EQ(result["version"], "0.5.0");
    EXPECT_EQ(result["filename"], "harborlite-0.5.0.zip");
    EXPECT_FALSE(std::filesystem::exists(engine->paths.update_status_path));
}

TEST(UpdateUrlRules, PackageUrlAndFileName) {
    // The host is matched case-insensitively, a fragment is allowed, and ".exe" in the query does
    // not count against the ".zip" path.
    EXPECT_NO_THROW(validate_update_download_url("https://UPDATES.test/a/b.Zip#frag", "updates.test"));
    EXPECT_NO_THROW(validate_update_download_url("https://updates.test/b.zip?x=.exe", "updates.test"));
    // A path ending in a slash is refused, and so is a user part that has only a password.
    EXPECT_APP_ERROR(validate_update_download_url("https://updates.test/b.zip/", "updates.test"),
                     "更新服务返回了无效的下载地址");
    EXPECT_APP_ERROR(validate_update_download_url("https://:pw@updates.test/b.zip", "updates.test"),
                     "更新服务返回了无效的下载地址");
    const std::string given = " a.zip";
    // A given name comes back as it is: this helper neither trims nor checks it. Checking happens
    // in the reply validation, where a trailing blank is refused.
    EXPECT_EQ(update_package_file_name(&given, "https://updates.test/b.zip"), " a.zip");
    const std::string blank = " \t";
    // A blank given name falls back to the URL's last segment, percent-encoding kept.
    EXPECT_EQ(update_package_file_name(&blank, "https://updates.test/x/b%20c.zip"), "b%20c.zip");
    // A URL whose last segment is empty yields an empty name, while one that cannot be parsed
    // yields nullopt.
    EXPECT_EQ(update_package_file_name(nullptr, "https://updates.test/"), "");
    EXPECT_EQ(update_package_file_name(nullptr, "not a url"), std::nullopt);
}

}  // namespace
}  // namespace hl
