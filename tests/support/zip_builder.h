#pragma once
// ZIP archives built in memory for tests (libzip), entries deflated.
//
//   std::string zip = make_zip({{"docs/a.md", "text"}, {"docs/", ""}});  // a name ending in "/" is a directory
//   std::string odd = make_zip(entries, {.links = {"docs/link"}, .stored = true, .comment = "padding"});

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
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

inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                            const ZipOptions& options = {}) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) throw std::runtime_error("make_zip: cannot create archive");
    zip_source_keep(buffer);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
        // ZIP_FL_OVERWRITE is left out so that a repeated name is an error rather than a silent merge.
        zip_int64_t index = data ? zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(data);
            throw std::runtime_error("make_zip: cannot add " + name);
        }
        auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, options.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        if (options.links.count(name))
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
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
