#pragma once
// The streamed download of an update package: through one 1 MiB buffer into a temporary file while
// its SHA-256 is computed, then moved to the package's place once the digest matches.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "platform/http_client.h"

namespace hl {

inline constexpr std::size_t kDownloadBlockBytes = 1024 * 1024;

// A zero-filled buffer of one block, allocated once per download.
std::vector<char> alloc_download_buffer();

struct PackageDownload {
    std::string url;     // passed validate_update_download_url
    std::string sha256;  // 64 lowercase hex digits
    std::filesystem::path package_path;
    std::filesystem::path temporary_path;
};

// Failures: "下载更新包失败：{client error}" when no response arrives; kInvalidDownloadUrl when the
// final URL (or a redirect) leaves the update host; "更新包大小超出允许范围" for a declared length of
// 0 or above the limit, and when more than the limit arrives (the temporary file is removed);
// "更新包 SHA-256 校验失败" for an empty body or another digest; Io errors otherwise. The temporary
// file is removed on every failure.
void download_update_package(const HttpClient& client, const UpdateSettings& settings,
                             const PackageDownload& download);

}  // namespace hl
