#pragma once
// Reading ZIP archives held in memory (libzip). Entry reads are bounded by the bytes actually
// inflated, not by the size an entry declares, so a small archive can't expand without limit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct ZipEntryInfo {
    std::string name;           // as stored, "/" or "\" separated
    std::uint64_t size = 0;     // uncompressed size the archive records
    bool is_directory = false;  // the name ends in "/" or "\"
    // The Unix mode (upper 16 bits of the external attributes) of an entry made on Unix with attributes
    // set; nothing for entries of other origins.
    std::optional<std::uint32_t> unix_mode;

    bool is_symbolic_link() const { return unix_mode && ((*unix_mode >> 12) & 0xF) == 0xA; }
};

class AppError;

// A failure while unpacking entry `entry_name` into `destination`, a folder of the program's own whose
// name means nothing to the user: "ZIP entry {entry_name}: {reason}", the reason without the path
// below `destination` that the failure named.
AppError zip_entry_failure(std::string_view entry_name, const std::filesystem::path& destination, const AppError& failure);

class ZipArchive {
public:
    // Zip error with the reader's text ("Not a zip archive", ...) when the bytes are no archive.
    // The archive reads from `bytes`, which must outlive it.
    explicit ZipArchive(std::string_view bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    std::uint64_t entry_count() const;
    // Nothing when the entry's record can't be read.
    std::optional<ZipEntryInfo> entry(std::uint64_t index) const;
    // Whether the entry can be opened for reading (supported method, not encrypted).
    bool can_open(std::uint64_t index) const;
    // The same, failing with the reader's error text when it can't.
    void check_can_open(std::uint64_t index) const;

    struct Read {
        std::string bytes;
        bool over_limit = false;  // more than `limit` bytes came out; `bytes` then holds the first limit + 1
    };
    // Inflates the entry, stopping after `limit` + 1 bytes. Zip error with the reader's text on damaged
    // data or a wrong checksum.
    Read read(std::uint64_t index, std::size_t limit) const;
    // Inflates the entry piece by piece (at most 64 KiB each) into `sink`, which stops the read by
    // throwing. Zip error with the reader's text when the entry can't be opened or its data is damaged.
    void read_chunks(std::uint64_t index, const std::function<void(std::string_view)>& sink) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hl
