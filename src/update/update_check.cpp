/*
 * Asks the update service on the configured host whether a newer release exists, then checks the
 * JSON reply before anything uses it. check_online_update sends the running version, turns
 * transport, HTTP status and parse failures into fixed messages, then passes the reply through
 * check_reply_members (presence and type of eight members), version validation and
 * check_package_members. The package check rewrites url, filename, artifactType and sha256 in the
 * reply to normalised forms, and it runs before `ok` is read. The download URL is validated
 * against the same host the check was sent to.
 */
#include "update/update_check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "url/url.h"
#include "util/app_error.h"
#include "util/ascii.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/text.h"

namespace hl {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProduct = "Harborlite";
constexpr std::string_view kDefaultCurrentVersion = HARBORLITE_VERSION;
constexpr std::size_t kMaxVersionLength = 64;
// Used twice: as the client's body cap and again by read_body_limited.
constexpr std::size_t kReplyLimit = 64 * 1024;
constexpr auto kCheckTimeout = 8s;

constexpr std::string_view kInvalidVersion = "当前版本号格式无效，无法检查更新";
constexpr std::string_view kInvalidFormat = "更新服务返回格式无效";
constexpr std::string_view kInvalidFileName = "Update service returned an invalid package filename";

enum class Kind { Boolean, String };
struct ReplyMember {
    std::string_view key;
    Kind kind;
};
// Examined in this order; the first missing or mistyped one is named in the error.
constexpr std::array<ReplyMember, 8> kReplyMembers{{{"ok", Kind::Boolean},
                                                    {"hasUpdate", Kind::Boolean},
                                                    {"version", Kind::String},
                                                    {"url", Kind::String},
                                                    {"notes", Kind::String},
                                                    {"message", Kind::String},
                                                    {"force", Kind::Boolean},
                                                    {"publishedAt", Kind::String}}};

// member yields a pointer or null. A member of the wrong type, such as "ok": "true", fails the
// same way as a missing one. Extra members are not rejected and stay in the reply.
void check_reply_members(const Json& reply) {
    for (const ReplyMember& expected : kReplyMembers) {
        const Json* value = member(reply, expected.key);
        bool fits = value && (expected.kind == Kind::Boolean ? value->is_boolean() : value->is_string());
        if (!fits) throw AppError::message(std::string(kInvalidFormat) + "：字段 " + std::string(expected.key));
    }
}

// Lowercased first, so "pkg.ZIP" becomes "pkg.zip" and matches.
bool ends_with_zip(std::string_view text) { return ascii_lower(text).ends_with(".zip"); }

// No directory part, separator, drive or dot name: the candidate names a file in the updates
// directory and nothing else.
bool is_bare_zip_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The view is built with an explicit length of 3 so that the NUL character is in the set; a
    // plain literal would end at the NUL.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    // Refuses a drive prefix such as "C:pkg.zip" even though it has no separator.
    if (name.size() >= 2 && is_ascii_alpha(name[0]) && name[1] == ':') return false;
    return ends_with_zip(name);
}

bool is_hex_digest(std::string_view text) {
    // Exactly 64 characters, each mapped by hex_value to a non-negative value. The caller
    // lowercases the digest first.
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return hex_value(c) >= 0; });
}

// Step by step as the reply's guarantees are built: the package location, then the digest.
void check_package_members(Json& reply, bool has_update, std::string_view update_host) {
    // check_reply_members has already proved `url` is a string, so get cannot throw here.
    const std::string url(trim_unicode(reply["url"].get<std::string>()));
    if (!url.empty()) {
        validate_update_download_url(url, update_host);
        const Json* artifact = member(reply, "artifactType");
        // artifactType is optional and not one of the checked members. When it is missing or not a
        // string it counts as "zip". It is compared in lowercase, so "Application/ZIP" passes.
        std::string type = artifact && artifact->is_string() ? ascii_lower(artifact->get<std::string>()) : "zip";
        if (type != "zip" && type != "application/zip")
            throw AppError::message("Update service returned an unsupported update package");
        const Json* filename = member(reply, "filename");
        // A non-string filename is treated as absent, so the name falls back to the URL. For
        // example, ".../v2/pkg-1.2.zip" yields "pkg-1.2.zip".
        std::optional<std::string> name = update_package_file_name(
            filename && filename->is_string() ? &filename->get_ref<const std::string&>() : nullptr, url);
        // A sent name such as "../x.zip" or "a/b.zip" fails here, so the name later joined to the
        // updates directory stays inside it.
        if (!name || !is_bare_zip_name(*name)) throw AppError::message(kInvalidFileName);
        reply["filename"] = std::move(*name);
    } else if (has_update) {
        throw AppError::message("更新服务未提供新版本下载地址");
    } else {
        // With no update and no URL, filename is still set, so it is always a string after a
        // successful check.
        reply["filename"] = "";
    }
    reply["artifactType"] = "zip";
    reply["url"] = url;

    std::string digest = ascii_lower(trim_unicode(text_key(reply, "sha256")));
    // An empty digest is allowed only when there is no update. A digest that is sent must be valid
    // even then. An uppercase digest is accepted and stored in lowercase.
    if ((!digest.empty() || has_update) && !is_hex_digest(digest))
        throw AppError::message("更新服务未提供有效的安装包 SHA-256");
    reply["sha256"] = std::move(digest);
}

}  // namespace

void validate_update_version(std::string_view version) {
    // The first character must be a letter or digit, so ".1" and "-rc" fail while "1.4.0+build_7"
    // passes.
    bool valid = !version.empty() && version.size() <= kMaxVersionLength && is_ascii_alnum(version.front()) &&
                 std::ranges::all_of(version, [](char c) {
                     return is_ascii_alnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
                 });
    if (!valid) throw AppError::message(kInvalidVersion);
}

void validate_update_download_url(std::string_view url, std::string_view update_host) {
    UrlParse parsed = parse_url(url);
    bool valid = parsed.url && parsed.url->scheme == "https" && parsed.url->host == update_host &&
                 (!parsed.url->port || *parsed.url->port == 443) && parsed.url->username.empty() &&
                 parsed.url->password.empty() && ends_with_zip(parsed.url->path);
    if (!valid) throw AppError::message(kInvalidDownloadUrl);
}

std::optional<std::string> update_package_file_name(const std::string* filename, std::string_view url) {
    // A non-blank filename is returned untrimmed; a blank one falls back to the URL.
    if (filename && !is_blank(*filename)) return *filename;
    UrlParse parsed = parse_url(url);
    if (!parsed.url || parsed.url->path.empty()) return std::nullopt;
    const std::string& path = parsed.url->path;
    // If the path has no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // returned. "/dl/pkg.zip" gives "pkg.zip". A path ending in '/' gives "", which
    // is_bare_zip_name then rejects.
    return path.substr(path.rfind('/') + 1);
}

Json check_online_update(const HttpClient& client, const UpdateSettings& settings, const UpdateRequest& request) {
    const std::string current_version = request.current_version.value_or(std::string(kDefaultCurrentVersion));
    const Json request_body = {{"product", kProduct},
                               {"currentVersion", current_version},
                               {"includeCurrent", request.include_current},
                               {"allowCurrentVersion", request.allow_current_version}};
    // Validated before any request is made, so an invalid version causes no network call.
    validate_update_version(current_version);

    const std::string host = settings.host;
    HttpResponse response;
    try {
        response = client.send({.method = "POST",
                                .url = "https://" + host + "/v1/harborlite/update",
                                .headers = {{"Content-Type", "application/json"}},
                                .body = json_compact(request_body),
                                .timeout = kCheckTimeout,
                                .max_body_bytes = kReplyLimit,
                                .keep_body_errors = true,
                                // The service lives on one host, over https only.
                                .allow_redirect = [&](std::string_view target) {
                                    // Each redirect must stay on https and on the same host as the
                                    // check.
                                    UrlParse parsed = parse_url(target);
                                    return parsed.url && parsed.url->scheme == "https" && parsed.url->host == host;
                                }});
    } catch (const AppError&) {
        // The transport error's own detail is dropped in favour of one fixed message.
        throw AppError::message("无法连接更新服务器，请检查网络后重试");
    }
    if (response.status < 200 || response.status > 299)
        throw AppError::message("更新服务暂时不可用（HTTP " + std::to_string(response.status) + "）");
    const std::string body = read_body_limited(std::move(response), kReplyLimit, "update service response");

    Json reply;
    try {
        reply = parse_json_text(body);
    } catch (const AppError&) {
        throw AppError::message("更新服务返回了无效的 JSON 数据");
    }
    // An array or scalar at the top level fails here, before members are looked up.
    if (!reply.is_object()) throw AppError::message(kInvalidFormat);
    check_reply_members(reply);

    std::string version(trim_unicode(reply["version"].get<std::string>()));
    validate_update_version(version);
    reply["version"] = std::move(version);
    const bool has_update = reply["hasUpdate"].get<bool>();
    // Run before `ok` is read, so a rejected reply with a malformed package member reports the
    // package error, not the service's message.
    check_package_members(reply, has_update, host);

    // The whole reply is returned, including members that were not checked.
    if (reply["ok"].get<bool>()) return reply;
    const std::string& message = reply["message"].get_ref<const std::string&>();
    // A blank service message is replaced with a fixed one.
    throw AppError::message(is_blank(message) ? std::string("更新服务拒绝了本次请求") : message);
}

}  // namespace hl
