/*
 * Computes SHA-256 through OpenSSL's EVP interface. The constructor creates one context, kept in
 * the hidden State, and initializes it. update feeds pieces in order, and finish_hex finalizes
 * once and hex-encodes the digest. Every EVP call that reports failure throws an AppError, and
 * sha256_hex runs all three steps over one buffer.
 */
#include "util/hashing.h"

#include <openssl/evp.h>

#include "util/app_error.h"
#include "util/hex.h"

namespace hl {
namespace {

// Only an allocation failure inside OpenSSL gets here.
[[noreturn]] void digest_failed() { throw AppError::io_text("SHA-256 computation failed"); }

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) digest_failed();
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) digest_failed();
    // SHA-256 sets length to 32, so the text is 64 characters.
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish_hex();
}

}  // namespace hl
