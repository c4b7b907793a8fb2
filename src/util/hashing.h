#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace hl {
// SHA-256 as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
// Io error when the file can't be read.
std::string sha256_file_hex(const std::filesystem::path& path);

// A SHA-256 fed piece by piece, for digests over many files that need not all be in memory at once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // Feeds one whole file; Io error when it can't be read.
    void update_file(const std::filesystem::path& path);
    // 64 lowercase hexadecimal characters; the object is spent afterwards.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};
}  // namespace hl
