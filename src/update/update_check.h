#pragma once
// Asking the update service for a newer release, and checking its reply member by member before
// anything acts on it.

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_settings.h"
#include "platform/http_client.h"
#include "util/json.h"

namespace hl {

inline constexpr std::string_view kInvalidDownloadUrl = "更新服务返回了无效的下载地址";

// Fails with "当前版本号格式无效，无法检查更新" unless `version` is 1 to 64 characters of
// [0-9A-Za-z._+-] starting with a letter or digit.
void validate_update_version(std::string_view version);

// Fails with kInvalidDownloadUrl unless `url` is https on `update_host` (port 443 or none), carries no
// user or password, and its path ends in ".zip" (any case).
void validate_update_download_url(std::string_view url, std::string_view update_host);

// The reply's `filename` when it is given and not blank (taken as sent), else the last path segment of
// `url` (still percent-encoded); nothing when neither gives one.
std::optional<std::string> update_package_file_name(const std::string* filename, std::string_view url);

// What a check asks the update service.
struct UpdateRequest {
    std::optional<std::string> current_version;  // this program's own when not given
    bool include_current = false;
    bool allow_current_version = false;
};

// The checked reply, as the service sent it with its package members normalised: it goes on to the page
// member for member. After a successful check with `hasUpdate` true, `url` passes
// validate_update_download_url, `filename` is a bare name ending in ".zip", `sha256` is 64 lowercase hex
// digits and `version` passes validate_update_version.
Json check_online_update(const HttpClient& client, const UpdateSettings& settings, const UpdateRequest& request);

}  // namespace hl
