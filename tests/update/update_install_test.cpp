/*
 * Exercises the download_and_apply_update operation against the loopback update service. The
 * fixture opens an engine whose settings reach that service, and offer() fills the check reply and
 * the download route. install() runs the operation, then status() and update_files() read back
 * what it left in the updates directory. The tests cover checks that end without an offer,
 * download and digest failures, redirects, a package refused for its layout, a file name chosen by
 * the service, and an executable the hand-over cannot replace. Each failure after an offer is
 * expected both as a thrown AppError and as the same message in the status file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/operation_table.h"
#include "support/app_error_assertions.h"
#include "support/test_files.h"
#include "support/zip_builder.h"
#include "update/update_service_fixture.h"
#include "util/json_text.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using test::LoopbackResponse;

// The path part of the default URL that test::offer_reply advertises, so a route here serves the
// offered download.
constexpr const char* kPackagePath = "/pkg/harborlite-0.5.0.zip";
// Error texts compared verbatim with the thrown AppError and with the recorded status message, so
// they must match the engine's wording exactly.
const std::string kSizeOutOfRange = "更新包大小超出允许范围";
const std::string kDigestMismatch = "更新包 SHA-256 校验失败";
const std::string kInvalidUrl = "更新服务返回了无效的下载地址";

// Runs the operation up to the hand-over: the test engine's executable is named "Harborlite", which
// the hand-over refuses, so nothing is ever started here.
class UpdateInstall : public ::testing::Test {
protected:
    UpdateInstall() { open_engine(); }

    // The default limit is 1 << 30, that is 1,073,741,824 bytes. Tests that probe the boundary
    // call this again with package.size(), which replaces the engine while the home and the
    // service stay.
    void open_engine(std::uint64_t max_package_bytes = std::uint64_t{1} << 30) {
        EngineSettings settings = test::update_test_settings(service);
        settings.update.executable = home.root() / "bin" / "Harborlite";
        settings.update.max_package_bytes = max_package_bytes;
        engine = test::open_test_engine(home, settings);
    }
    Json install(const Json& arguments = Json::object()) {
        return run_operation(*engine, "download_and_apply_update", arguments);
    }
    // The reply always carries the digest of the fixture's package, so any other bytes served by
    // `download` fail the SHA-256 check even when their size is allowed.
    void offer(const LoopbackResponse& download) {
        service.reply(test::offer_reply(package));
        service.route(kPackagePath, download);
    }
    Json status() const { return parse_json_text(test::read_file(engine->paths.update_status_path)); }
    // The names in the updates directory other than the status file, sorted.
    std::vector<std::string> update_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(engine->paths.updates_dir))
            if (entry.path().filename() != "install-status.json") names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    void expect_failure_recorded(const std::string& message) {
        Json recorded = status();
        EXPECT_EQ(recorded["ok"], false);
        EXPECT_EQ(recorded["message"], message);
        // "0.5.0" is the version test::offer_reply offers by default.
        EXPECT_EQ(recorded["version"], "0.5.0");
    }

    // Members are destroyed in reverse order, so the engine goes first and the service its
    // settings reach outlives it.
    test::UpdateService service;
    test::TempHome home;
    std::shared_ptr<Engine> engine;
    const std::string package = test::make_zip({{"harborlite-0.5.0/harborlite", "new program"}});
};

TEST_F(UpdateInstall, NoOfferOrFailedCheckLeavesTheStatusFileAlone) {
    test::write_file(engine->paths.update_status_path, "{\"earlier\": true}\n");
    Json reply = test::offer_reply(package);
    reply["hasUpdate"] = false;
    service.reply(reply);
    EXPECT_APP_ERROR(install(), "当前已是最新版本");
    // Routing the check path to a 503 overrides the reply set above, turning the same check into a
    // failed one.
    service.route(test::kCheckPath, {.status = 503, .reason = "Service Unavailable"});
    EXPECT_APP_ERROR(install(), "更新服务暂时不可用（HTTP 503）");
    // The byte-for-byte comparison shows that neither a missing offer nor a failed check writes
    // the status file.
    EXPECT_EQ(test::read_file(engine->paths.update_status_path), "{\"earlier\": true}\n");
}

TEST_F(UpdateInstall, OnlyAllowCurrentVersionSetsBothCheckFlags) {
    Json reply = test::offer_reply(package);
    reply["hasUpdate"] = false;
    service.reply(reply);
    EXPECT_APP_ERROR(install({{"allowCurrentVersion", true}, {"currentVersion", "0.4.1"}}), "当前已是最新版本");
    // The body is compared as exact text with keys in alphabetical order; allowCurrentVersion
    // alone sets both allowCurrentVersion and includeCurrent.
    EXPECT_EQ(service.requests().back().body,
              R"({"allowCurrentVersion":true,"currentVersion":"0.4.1","includeCurrent":true,"product":"Harborlite"})");
    // allowSameVersion is not read as either flag, so both stay false.
    EXPECT_APP_ERROR(install({{"allowSameVersion", true}, {"currentVersion", "0.4.0"}}), "当前已是最新版本");
    EXPECT_EQ(service.requests().back().body,
              R"({"allowCurrentVersion":false,"currentVersion":"0.4.0","includeCurrent":false,"product":"Harborlite"})");
}

TEST_F(UpdateInstall, DownloadFailuresAreRecordedAndLeaveNoTemporaryFile) {
    const std::string chunked_too_long = package + std::string(1, 'x');
    std::string wrong_bytes = package;  // within the limit, so only the digest can refuse it
    // Flipping the lowest bit of the last byte changes the content but not the length.
    wrong_bytes.back() = static_cast<char>(wrong_bytes.back() ^ 1);
    struct Case {
        std::string name;
        LoopbackResponse download;
        std::string error;
    };
    // The 404 case expects the digest error, so a non-success status is not what refuses that
    // download. An empty body is refused for its size, as is a body one byte over the limit,
    // whether declared up front or streamed chunked. Redirects are refused when they leave HTTPS,
    // leave updates.test, or point at a path that is not a .zip.
    const std::vector<Case> cases = {
        {"404 page", {.status = 404, .reason = "Not Found", .body = "<html>gone</html>"}, kDigestMismatch},
        {"wrong bytes", {.body = wrong_bytes}, kDigestMismatch},
        {"declared length 0", {.body = ""}, kSizeOutOfRange},
        {"declared over the limit", {.body = chunked_too_long}, kSizeOutOfRange},
        {"streamed over the limit", {.body = chunked_too_long, .chunked = true}, kSizeOutOfRange},
        {"redirect to plain http", LoopbackResponse::redirect("http://updates.test/pkg/b.zip"), kInvalidUrl},
        {"redirect elsewhere", LoopbackResponse::redirect("https://elsewhere.test/pkg/b.zip"), kInvalidUrl},
        {"redirect to no zip", LoopbackResponse::redirect("/pkg/b.html"), kInvalidUrl},
    };
    // With the limit at exactly package.size(), chunked_too_long is one byte over it and
    // wrong_bytes sits at it.
    open_engine(package.size());
    for (const Case& c : cases) {
        offer(c.download);
        EXPECT_APP_ERROR(install(), c.error) << c.name;
        expect_failure_recorded(c.error);
        EXPECT_EQ(update_files(), std::vector<std::string>{}) << c.name;
    }
    // Every request went to updates.test, so the redirect to elsewhere.test was refused without
    // being followed.
    for (const auto& request : service.requests()) EXPECT_EQ(request.header("Host"), "updates.test");

    // A body that ends before its declared length leaves nothing of it either.
    offer({.headers = {{"Content-Length", std::to_string(package.size())}},
           .body = package.substr(0, package.size() / 2),
           .omit_content_length = true});
    // The server adds no Content-Length of its own, so the header above declares the full size
    // while only half the bytes arrive. Only the exception type is pinned here, not its text.
    EXPECT_THROW(install(), AppError);
    EXPECT_EQ(status()["ok"], false);
    EXPECT_EQ(update_files(), std::vector<std::string>{});
}

TEST_F(UpdateInstall, AcceptedPackageIsRecordedThenTheHandOverChecksTheExecutable) {
    open_engine(package.size());  // a package of exactly the limit passes
    // A stale file under the package's name must be overwritten, as the content check below shows.
    test::write_file(engine->paths.updates_dir / "harborlite-0.5.0.zip", "an older download");
    offer({.body = package, .chunked = true});
    // The package passed the size, digest and layout checks; this error comes from the hand-over
    // checking the executable.
    EXPECT_APP_ERROR(install(), "当前程序不是可更新的 EXE");
    expect_failure_recorded("当前程序不是可更新的 EXE");
    // The accepted package stays in the updates directory under its offered name.
    EXPECT_EQ(update_files(), std::vector<std::string>{"harborlite-0.5.0.zip"});
    EXPECT_EQ(test::read_file(engine->paths.updates_dir / "harborlite-0.5.0.zip"), package);
}

// The program is told to end only when a new file can be renamed over its executable.
TEST_F(UpdateInstall, AnExecutableThatCantBeReplacedIsRefusedBeforeTheProgramEnds) {
    const fs::path bin = home.root() / "bin";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    // The link points at a regular file yet is still refused, so the check does not follow it.
    const Case cases[] = {
        {"missing", [] {}, "No such file or directory (os error 2)"},
        {"a directory", [&] { fs::create_directories(bin / "harborlite" / "docs"); }, "not a regular file"},
        {"a link", [&] { test::write_file(bin / "real", "program"); fs::create_symlink("real", bin / "harborlite"); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        // Starting each case from an empty bin keeps one case's file, directory or link from
        // reaching the next.
        fs::remove_all(bin);
        fs::create_directories(bin);
        c.make();
        EngineSettings settings = test::update_test_settings(service);
        settings.update.executable = bin / "harborlite";
        // A fresh engine for each case, since the executable path is given through the settings it
        // opens with.
        engine = test::open_test_engine(home, settings);
        offer({.body = package});
        // The message joins the executable path and the case's reason, so each case pins the full
        // text.
        const std::string message = "无法替换当前程序 " + (bin / "harborlite").string() + "：" + c.reason;
        EXPECT_APP_ERROR(install(), message) << c.name;
        expect_failure_recorded(message);
    }
}

TEST_F(UpdateInstall, RefusedPackageStaysAndItsMessageIsRecorded) {
    // The extra top-level notes.txt breaks the one-directory layout. The digest still matches
    // because the reply is built from these same bytes.
    const std::string refused = test::make_zip({{"app/harborlite", "x"}, {"notes.txt", "y"}});
    service.reply(test::offer_reply(refused));
    service.route(kPackagePath, {.body = refused});
    const std::string message = "ZIP must contain one Harborlite directory with Harborlite.exe";
    EXPECT_APP_ERROR(install(), message);
    expect_failure_recorded(message);
    // Unlike a download failure, a package refused for its layout stays on disk under its name.
    EXPECT_EQ(update_files(), std::vector<std::string>{"harborlite-0.5.0.zip"});
}

TEST_F(UpdateInstall, PackageNamedByTheServiceLandsUnderThatName) {
    Json reply = test::offer_reply(package);
    reply["url"] = "https://updates.test/dl/latest.zip";
    // The file lands under this filename, not under the last path part of the URL.
    reply["filename"] = "harborlite-linux.zip";
    service.reply(reply);
    service.route("/dl/latest.zip", {.body = package});
    EXPECT_APP_ERROR(install(), "当前程序不是可更新的 EXE");
    EXPECT_EQ(update_files(), std::vector<std::string>{"harborlite-linux.zip"});
}

}  // namespace
}  // namespace hl
