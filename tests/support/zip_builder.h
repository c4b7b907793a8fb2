#pragma once
// ZIP archives built in memory for tests (libzip), entries deflated.
//
//   std::string zip = make_zip({{"docs/a.md", "text"}, {"docs/", ""}});  // a name ending in "/" is a directory
//   std::string odd = make_zip(entries, {.links = {"docs/link"}, .stored = true, .comment = "padding"});
//   std::string odder = make_zip_entries({{.name = "link", .content = "target", .unix_mode = 0120777}});

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hl::test {

struct ZipOptions {
    std::set<std::string> links;  // entries marked as Unix symbolic links (their content is the link's target)
    bool stored = false;          // no compression, so the archive's length follows the content's exactly
    std::string comment;          // the archive comment, for padding an archive to a chosen length
};

struct ZipEntrySpec {
    std::string name;     // ending in "/": a directory
    std::string content;
    std::optional<std::uint32_t> unix_mode;  // made on Unix with this mode (0120777: a symbolic link)
    bool made_on_dos = false;                // made on MS-DOS with these attributes in place of a mode
    std::uint32_t dos_attributes = 0;
    bool encrypted = false;                  // AES-256 with the password "secret"
};

inline std::string make_zip_entries(const std::vector<ZipEntrySpec>& entries, const ZipOptions& options = {}) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) throw std::runtime_error("make_zip: cannot create archive");
    zip_source_keep(buffer);
    for (const ZipEntrySpec& entry : entries) {
        const std::string& name = entry.name;
        zip_int64_t index = -1;
        if (!name.empty() && name.back() == '/') {
            index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            // ZIP_FL_OVERWRITE is left out so that a repeated name is an error rather than a silent merge.
            index = data ? zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) zip_source_free(data);
        }
        if (index < 0) throw std::runtime_error("make_zip: cannot add " + name);
        const auto at = static_cast<zip_uint64_t>(index);
        // Deflate's fastest level: a reader sees the same format at every level, and tests pack the
        // update's program, megabytes, into a new archive for every case of its fault table.
        if (name.empty() || name.back() != '/')
            zip_set_file_compression(archive, at, options.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        if (entry.unix_mode) zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
        if (entry.made_on_dos) zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, entry.dos_attributes);
        if (entry.encrypted && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("make_zip: cannot encrypt " + name);
    }
    if (!options.comment.empty())
        zip_set_archive_comment(archive, options.comment.data(), static_cast<zip_uint16_t>(options.comment.size()));
    if (zip_close(archive) != 0) throw std::runtime_error("make_zip: cannot write archive");
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        bytes.resize(stat.size);
        zip_source_read(buffer, bytes.data(), stat.size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                            const ZipOptions& options = {}) {
    std::vector<ZipEntrySpec> specs;
    for (const auto& [name, content] : entries) {
        specs.push_back({.name = name, .content = content});
        if (options.links.count(name)) specs.back().unix_mode = static_cast<std::uint32_t>(S_IFLNK | 0777);
    }
    return make_zip_entries(specs, options);
}

// Rewrites every uncompressed-size field of a one-entry archive (local header and central directory)
// to `size`, so the archive declares less than its entry inflates to.
inline std::string with_declared_size(std::string zip, std::uint32_t size) {
    auto put32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
        put32(at + 22);
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
        put32(at + 24);
    return zip;
}

// Renames an entry in place (local header and central directory) to a name libzip would not write,
// such as "a\\b" or "/a". Both names must have the same length; the placeholder must occur only as names.
inline std::string with_entry_name(std::string zip, const std::string& placeholder, const std::string& name) {
    if (placeholder.size() != name.size()) throw std::runtime_error("with_entry_name: lengths differ");
    for (std::size_t at = zip.find(placeholder); at != std::string::npos; at = zip.find(placeholder, at + 1))
        std::copy(name.begin(), name.end(), zip.begin() + static_cast<std::ptrdiff_t>(at));
    return zip;
}

}  // namespace hl::test
