/*
 * Streams an update package to a temporary file, checks it, and only then moves it to the
 * package's place. download_update_package wraps the temporary path and size limit in a
 * PackageSink, then sends one request whose callbacks drive it. Redirects pass only when they stay
 * on the update host, and the head's final URL and declared length are checked before the sink
 * creates its file. Each body chunk goes to add, which fills one fixed buffer; every full block is
 * hashed and written together, so the digest covers exactly the bytes on disk. finish flushes the
 * rest and gives the digest, and only a non-empty body with the expected digest is placed. Any
 * throw before place leaves the destructor to remove the created file.
 */
#include "update/package_download.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/posix_files.h"
#include "update/update_check.h"
#include "util/app_error.h"
#include "util/hashing.h"

namespace hl {
namespace {

using namespace std::chrono_literals;

// Passed as the request's timeout.
constexpr auto kDownloadTimeout = 30s;
constexpr std::string_view kSizeOutOfRange = "更新包大小超出允许范围";
constexpr std::string_view kDigestMismatch = "更新包 SHA-256 校验失败";

// The temporary file and the digest fed by the same full blocks.
class PackageSink {
public:
    // The one block buffer is allocated here, once per download, and reused for every block.
    PackageSink(const std::filesystem::path& path, std::uint64_t limit)
        : path_(path), limit_(limit), buffer_(alloc_download_buffer()) {}
    PackageSink(const PackageSink&) = delete;
    PackageSink& operator=(const PackageSink&) = delete;
    // A download that ends in any failure leaves no part of the package behind (up to 1 GiB).
    ~PackageSink() {
        // Only a file this sink created and never placed is removed; the descriptor is dropped
        // before the removal.
        if (created_ && !placed_) {
            file_ = platform::FileDescriptor();
            (void)remove_guarded_file(path_);
        }
    }

    // Called from on_head, so the file exists only once a response head has passed the URL and
    // length checks.
    void create() {
        file_ = platform::create_new_file(path_, 0600);
        created_ = true;
    }

    // Moves the finished file to the package's place.
    void place(const std::filesystem::path& package) {
        // Any earlier package at that place is removed first, then the temporary file is moved
        // over it.
        remove_file_if_exists(package);
        platform::replace_file(path_, package);
        placed_ = true;
    }

    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            // Takes no more than the free space in the buffer: with 1,048,000 of 1,048,576 bytes
            // filled and 1,000 arriving, 576 complete a block that is written, and the other 424
            // start the next one.
            const std::size_t take = std::min(bytes.size(), buffer_.size() - filled_);
            // Counted before the copy, so the slice that crosses the limit fails before it is
            // buffered or written.
            total_ += take;
            if (total_ > limit_) fail_removing(kSizeOutOfRange);
            std::memcpy(buffer_.data() + filled_, bytes.data(), take);
            filled_ += take;
            bytes.remove_prefix(take);
            if (filled_ == buffer_.size()) write_block();
        }
    }

    // Writes what is left, flushes the file to disk and closes it; the digest of everything received.
    std::string finish() {
        // Writes the last partial block, which may be empty.
        write_block();
        platform::sync_file(file_.get());
        file_.close();
        return hash_.finish_hex();
    }

    std::uint64_t total() const { return total_; }

    [[noreturn]] void fail_removing(std::string_view message) {
        file_ = platform::FileDescriptor();
        (void)remove_guarded_file(path_);  // the failure is the message's, not the removal's
        throw AppError::message(message);
    }

private:
    void write_block() {
        const std::string_view block(buffer_.data(), filled_);
        hash_.update(block);
        platform::write_all(file_.get(), block);
        filled_ = 0;
    }

    std::filesystem::path path_;
    std::uint64_t limit_;
    std::vector<char> buffer_;
    std::size_t filled_ = 0;
    std::uint64_t total_ = 0;
    Sha256 hash_;
    platform::FileDescriptor file_;
    bool created_ = false;
    bool placed_ = false;
};

}  // namespace

std::vector<char> alloc_download_buffer() { return std::vector<char>(kDownloadBlockBytes, 0); }

void download_update_package(const HttpClient& client, const UpdateSettings& settings,
                             const PackageDownload& download) {
    PackageSink sink(download.temporary_path, settings.max_package_bytes);
    const std::string& host = settings.host;
    // Turns the URL check's exception into a yes or no for the redirect callback.
    auto on_update_host = [&](std::string_view url) {
        try {
            validate_update_download_url(url, host);
            return true;
        } catch (const AppError&) {
            return false;
        }
    };
    bool redirect_refused = false;
    bool head_seen = false;
    HttpResponse response;
    try {
        response = client.send(
            {.url = download.url,
             .timeout = kDownloadTimeout,
             .keep_body_errors = true,
             // Refused before the other place is contacted: the package never comes from elsewhere.
             .allow_redirect =
                 [&](std::string_view target) {
                     if (on_update_host(target)) return true;
                     // Remembered so the client's failure is reported as a refused URL, not as a
                     // generic download failure.
                     redirect_refused = true;
                     return false;
                 },
             .on_head =
                 [&](const HttpResponse& head) {
                     // Set first: from here on, any error, including the checks just below, is
                     // rethrown unchanged.
                     head_seen = true;
                     validate_update_download_url(head.url, host);
                     // A declared length of 0 or above the limit is refused before the file
                     // exists; with no declared length, add enforces the limit instead.
                     if (head.content_length &&
                         (*head.content_length == 0 || *head.content_length > settings.max_package_bytes))
                         throw AppError::message(kSizeOutOfRange);
                     sink.create();
                 },
             .on_body = [&](std::string_view bytes) { sink.add(bytes); }});
    } catch (const AppError& error) {
        if (head_seen) throw;
        if (redirect_refused) throw AppError::message(kInvalidDownloadUrl);
        throw AppError::message("下载更新包失败：" + error.text());
    }
    // Body errors are kept in the response rather than thrown, so they surface here as Io errors.
    if (response.body_error) throw AppError::io_text(std::move(*response.body_error));

    const std::string digest = sink.finish();
    // The total test rejects an empty body, whatever its digest.
    if (sink.total() == 0 || digest != download.sha256) sink.fail_removing(kDigestMismatch);

    sink.place(download.package_path);
}

}  // namespace hl
