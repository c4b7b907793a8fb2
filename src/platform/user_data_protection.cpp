#include "platform/user_data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "platform/random_bytes.h"
#include "platform/system_paths.h"
#include "util/app_error.h"
#include "util/hex.h"

namespace hl::platform {

namespace {

namespace fs = std::filesystem;

constexpr unsigned char kBlobVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using MasterKey = std::array<unsigned char, kKeySize>;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What reading the key file gave: the key, or that there is none, or why it can't be used.
struct KeyRead {
    std::optional<MasterKey> key;
    bool missing = false;
    std::optional<std::string> problem;
};

std::string unusable(const fs::path& path, std::string_view why) {
    return "the key file " + path.string() + " can't be used: " + std::string(why);
}

std::string missing_text(const fs::path& path) { return "the key file " + path.string() + " is missing"; }

// Opened without following a link and without waiting (a FIFO in its place must not hang every
// operation); only a regular file of exactly one key counts. A key that exists but can't be used is
// never replaced, or every value protected under it would be lost. Rights that let others in are
// narrowed on the way.
KeyRead read_master_key(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return {.missing = true};
        if (errno == ELOOP) return {.problem = unusable(path, "it is a symbolic link")};
        return {.problem = unusable(path, AppError::io(errno).text())};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return {.problem = unusable(path, AppError::io(errno).text())};
    if (!S_ISREG(info.st_mode)) return {.problem = unusable(path, "it is not a regular file")};
    if (info.st_size != static_cast<off_t>(kKeySize))
        return {.problem = unusable(path, "it holds " + std::to_string(info.st_size) + " bytes, not a 32-byte key")};
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) static_cast<void>(file_system_calls().fchmod(fd.get(), 0600));
    struct stat dir_info {};
    const fs::path dir = path.parent_path();
    if (::stat(dir.c_str(), &dir_info) == 0 && (dir_info.st_mode & 077) != 0 && dir_info.st_uid == ::geteuid())
        static_cast<void>(file_system_calls().chmod(dir.c_str(), 0700));
    MasterKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        ssize_t count = ::read(fd.get(), key.data() + filled, key.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return {.problem = unusable(path, AppError::io(errno).text())};
        }
        if (count == 0) return {.problem = unusable(path, "it is shorter than a key")};
        filled += static_cast<std::size_t>(count);
    }
    return {.key = key};
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    fill_random(raw.data(), raw.size());
    return hex_lower(raw);
}

// A new key is written completely to a private temporary file and then published under the key's
// name with link(2), which fails when the name exists: of two processes racing, one key wins and the
// other reads it, and no reader ever sees a half-written key.
void publish_new_master_key(const fs::path& path) {
    MasterKey key{};
    fill_random(key.data(), key.size());
    const fs::path temporary = path.parent_path() / (".master.key." + random_hex(16) + ".tmp");
    FileDescriptor file = create_new_file(temporary, 0600);
    int published = -1;
    int error = 0;
    try {
        write_all(file.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
        sync_file(file.get());
        file.close();
        published = file_system_calls().link(temporary.c_str(), path.c_str());
        error = errno;
    } catch (...) {
        static_cast<void>(remove_file(temporary));
        throw;
    }
    static_cast<void>(remove_file(temporary));
    if (published != 0 && error != EEXIST) throw AppError::io(error);
    // The key is in place already; a directory that can't be flushed doesn't undo that.
    try {
        sync_directory(path.parent_path());
    } catch (const AppError&) {
    }
}

}  // namespace

struct KeyFileSession::State {
    NewKeyCheck before_new_key;
    SealCheck before_first_seal;
    bool seal_checked = false;
    std::optional<fs::path> path;
    std::optional<KeyRead> read;
};

namespace {

thread_local KeyFileSession::State* current_session = nullptr;

KeyRead read_once(const fs::path& path) {
    if (!current_session) return read_master_key(path);
    if (!current_session->read || current_session->path != path) {
        current_session->path = path;
        current_session->read = read_master_key(path);
    }
    return *current_session->read;
}

// Only protecting makes a key: without one, nothing protected before can be unprotected anyway.
MasterKey load_master_key(bool create) {
    // A session's key serves the rest of its operation without working out the file's place again.
    if (current_session && current_session->read && current_session->read->key) return *current_session->read->key;
    const fs::path path = master_key_path();
    KeyRead read = read_once(path);
    if (read.key) return *read.key;
    if (read.problem) throw AppError::message(*read.problem);
    if (!create) throw AppError::message(missing_text(path));
    if (current_session && current_session->before_new_key) current_session->before_new_key(path);
    try {
        create_private_directories(path.parent_path());
        publish_new_master_key(path);
    } catch (const AppError& error) {
        throw AppError::message("the key file " + path.string() + " can't be made: " + error.text());
    }
    read = read_master_key(path);
    if (current_session) current_session->read = read;
    if (read.key) return *read.key;
    throw AppError::message(read.problem.value_or(missing_text(path)));
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void cipher_failed() { throw AppError::message("AES-256-GCM operation failed"); }

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Runs the cipher set up in `context` over the associated data and the input, appending to `out`.
void run_cipher(EVP_CIPHER_CTX* context, std::string_view associated_data, std::string_view input, std::string& out) {
    int length = 0;
    if (!associated_data.empty() &&
        EVP_CipherUpdate(context, nullptr, &length, bytes_of(associated_data), static_cast<int>(associated_data.size())) != 1) {
        cipher_failed();
    }
    std::size_t start = out.size();
    out.resize(start + input.size());
    auto* target = reinterpret_cast<unsigned char*>(out.data() + start);
    if (!input.empty() && EVP_CipherUpdate(context, target, &length, bytes_of(input), static_cast<int>(input.size())) != 1) {
        cipher_failed();
    }
}

// Fetched once: looking the algorithm up again for every key costs more than the key's cipher work.
const EVP_CIPHER* aes_256_gcm() {
    static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

CipherContext start_cipher(const MasterKey& key, const unsigned char* nonce, bool encrypt) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || !aes_256_gcm() ||
        EVP_CipherInit_ex(context.get(), aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce, encrypt ? 1 : 0) != 1) {
        cipher_failed();
    }
    return context;
}

}  // namespace

fs::path master_key_path() {
    // A relative value would make the key's place depend on the working directory.
    const fs::path config = environment("XDG_CONFIG_HOME");
    if (config.is_absolute()) return config / "Harborlite" / "master.key";
    const std::optional<fs::path> home = user_home_dir();
    if (!home) throw AppError::message("the key file has no place: neither XDG_CONFIG_HOME nor a home directory is known");
    return *home / ".config" / "Harborlite" / "master.key";
}

KeyFileSession::KeyFileSession(NewKeyCheck before_new_key, SealCheck before_first_seal) {
    if (current_session) return;
    state_ = std::make_unique<State>(State{std::move(before_new_key), std::move(before_first_seal), false, std::nullopt, std::nullopt});
    current_session = state_.get();
}

KeyFileSession::~KeyFileSession() {
    if (state_) current_session = nullptr;
}

KeyFileReport inspect_key_file() {
    KeyFileReport report;
    try {
        report.path = master_key_path();
    } catch (const AppError& error) {
        report.problem = error.text();
        return report;
    }
    const KeyRead read = read_master_key(report.path);
    report.missing = read.missing;
    if (read.missing) report.problem = missing_text(report.path);
    if (read.problem) report.problem = read.problem;
    return report;
}

std::string protect_user_data(std::string_view bytes, std::string_view associated_data) {
    if (bytes.size() > (1u << 30) || associated_data.size() > (1u << 30)) cipher_failed();
    const MasterKey key = load_master_key(true);
    if (current_session && current_session->before_first_seal && !current_session->seal_checked &&
        current_session->path) {
        current_session->seal_checked = true;  // before the check: it unprotects through this session
        current_session->before_first_seal(*current_session->path);
    }
    std::string blob(1 + kNonceSize, '\0');
    blob[0] = static_cast<char>(kBlobVersion);
    fill_random(blob.data() + 1, kNonceSize);
    CipherContext context = start_cipher(key, reinterpret_cast<const unsigned char*>(blob.data() + 1), true);
    run_cipher(context.get(), associated_data, bytes, blob);
    int length = 0;
    unsigned char tag[kTagSize];
    if (EVP_EncryptFinal_ex(context.get(), tag, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
        cipher_failed();
    }
    blob.append(reinterpret_cast<const char*>(tag), kTagSize);
    return blob;
}

namespace {

enum class SealCheck { Opened, UnknownForm, OtherKey };

// A context per thread that keeps the key's schedule between blobs, so each blob only sets its nonce: a
// listing opens every saved key, and a fresh context for each cost twice the opening itself.
EVP_CIPHER_CTX* opening_context(const MasterKey& key, const unsigned char* nonce) {
    struct Cached {
        CipherContext context;
        MasterKey key{};
        ~Cached() { OPENSSL_cleanse(key.data(), key.size()); }
    };
    thread_local Cached cached;
    if (cached.context && cached.key == key &&
        EVP_CipherInit_ex(cached.context.get(), nullptr, nullptr, nullptr, nonce, 0) == 1) {
        return cached.context.get();
    }
    cached.context.reset();
    CipherContext context = start_cipher(key, nonce, false);
    cached.key = key;
    cached.context = std::move(context);
    return cached.context.get();
}

// The plain bytes, or why the blob does not open with this key.
SealCheck open_blob(const MasterKey& key, std::string_view blob, std::string_view associated_data, std::string& plain) {
    if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kBlobVersion)
        return SealCheck::UnknownForm;
    if (blob.size() > (1u << 30) || associated_data.size() > (1u << 30)) cipher_failed();
    std::string_view ciphertext = blob.substr(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
    std::string tag(blob.substr(blob.size() - kTagSize));
    EVP_CIPHER_CTX* context = opening_context(key, bytes_of(blob.substr(1)));
    run_cipher(context, associated_data, ciphertext, plain);
    int length = 0;
    unsigned char final_block[16];
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context, final_block, &length) != 1) {
        return SealCheck::OtherKey;
    }
    return SealCheck::Opened;
}

}  // namespace

std::string unprotect_user_data(std::string_view blob, std::string_view associated_data) {
    // The key file comes first: without it nothing can be opened, whatever the blob holds.
    const MasterKey key = load_master_key(false);
    std::string plain;
    switch (open_blob(key, blob, associated_data, plain)) {
        case SealCheck::Opened: return plain;
        case SealCheck::UnknownForm: throw AppError::message("it has an unknown form");
        case SealCheck::OtherKey: break;
    }
    throw AppError::message("it was protected with another key than the one in " + master_key_path().string() +
                            ", or it is damaged");
}

std::optional<std::string> try_unprotect_user_data(std::string_view blob, std::string_view associated_data) {
    // A blob of another form was never ours, and with no key file nothing was ever sealed here: neither
    // needs a key file to answer.
    if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kBlobVersion) return std::nullopt;
    const fs::path path = master_key_path();
    if (!(current_session && current_session->read && current_session->read->key) && read_once(path).missing)
        return std::nullopt;
    const MasterKey key = load_master_key(false);
    std::string plain;
    if (open_blob(key, blob, associated_data, plain) != SealCheck::Opened) return std::nullopt;
    return plain;
}

}  // namespace hl::platform
