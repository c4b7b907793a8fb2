#pragma once
// ZIP archives built in memory for tests (libzip), entries deflated.
//
//   std::string zip = make_zip({{"docs/a.md", "text"}, {"docs/", ""}});  // a name ending in "/" is a directory
//   std::string odd = make_zip_entries({{.name = "link", .content = "target", .unix_mode = 0120777}});

#include <zip.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hl::test {

struct ZipEntrySpec {
    std::string name;     // ending in "/": a directory
    std::string content;
    std::optional<std::uint32_t> unix_mode;  // made on Unix with this mode (0120777: a symbolic link)
    bool made_on_dos = false;                // made on MS-DOS with these attributes in place of a mode
    std::uint32_t dos_attributes = 0;
    bool encrypted = false;                  // AES-256 with the password "secret"
};

inline std::string make_zip_entries(const std::vector<ZipEntrySpec>& entries) {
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
        if (name.empty() || name.back() != '/') zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 9);
        if (entry.unix_mode) zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
        if (entry.made_on_dos) zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, entry.dos_attributes);
        if (entry.encrypted && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("make_zip: cannot encrypt " + name);
    }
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

inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ZipEntrySpec> specs;
    for (const auto& [name, content] : entries) specs.push_back({.name = name, .content = content});
    return make_zip_entries(specs);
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

}  // namespace hl::test
