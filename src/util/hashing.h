#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace hl {

// SHA-256 as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// SHA-256 over bytes fed in pieces, so large files are hashed without holding them.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // Lowercase hexadecimal; the hasher is spent afterwards.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hl
