#pragma once
// A file's bytes mapped read-only, so a large archive's directory can be read without loading the file.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace hl::platform {

class MappedFile {
public:
    // Io error when the file can't be opened, examined or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Valid while this object lives; empty for an empty file.
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace hl::platform
