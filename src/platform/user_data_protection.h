#pragma once
// The current user's data protection: bytes sealed with AES-256-GCM under a random per-user master
// key kept outside the data directory, readable by the user alone. A blob is a version byte, a fresh
// 12-byte nonce, the ciphertext and the 16-byte tag; the associated data binds it to its purpose.
// Every failure is an AppError that says what failed and names the key file.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hl::platform {

// "master.key" in $XDG_CONFIG_HOME/Harborlite, else $HOME/.config/Harborlite. An empty or relative
// XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
std::filesystem::path master_key_path();

// One operation's use of the key file on this thread: while a session is open the file is read at most
// once, and its answer (the key, or why there is none) serves every value the operation protects or
// unprotects. Sessions don't nest: an inner one leaves the outer one in charge. Without a session
// every call reads the file again.
class KeyFileSession {
public:
    // Called before a missing key file is replaced by a new key, with its path; it throws to refuse.
    using NewKeyCheck = std::function<void(const std::filesystem::path&)>;
    // Called once, before the session's first seal, with the key file's path; it throws to refuse (a
    // key file from elsewhere that opens none of the stored values).
    using SealCheck = std::function<void(const std::filesystem::path&)>;
    explicit KeyFileSession(NewKeyCheck before_new_key, SealCheck before_first_seal = {});
    ~KeyFileSession();
    KeyFileSession(const KeyFileSession&) = delete;
    KeyFileSession& operator=(const KeyFileSession&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;  // empty in an inner session
};

// What the key file is like now, for the diagnostics: nothing when it holds a usable key, else why
// not ("the key file ... is missing", "... can't be used: ...").
struct KeyFileReport {
    std::filesystem::path path;
    bool missing = false;
    std::optional<std::string> problem;
};
KeyFileReport inspect_key_file();

// Protecting makes the key file when it is missing (after the session's check, if any); unprotecting
// never does.
std::string protect_user_data(std::string_view bytes, std::string_view associated_data);
std::string unprotect_user_data(std::string_view blob, std::string_view associated_data);
// The same, but nothing when the blob can't be opened here at all: sealed by another system (a form of
// its own), under another key, or while no key file exists. An unusable key file is still the error.
std::optional<std::string> try_unprotect_user_data(std::string_view blob, std::string_view associated_data);

}  // namespace hl::platform
