#pragma once
// The current user's data protection: bytes sealed with AES-256-GCM under a random per-user master
// key kept outside the data directory, readable by the user alone. A blob is a version byte, a fresh
// 12-byte nonce, the ciphertext and the 16-byte tag; the associated data binds it to its purpose.
// Every failure is an AppError that names the cause; callers decide how to present it.

#include <filesystem>
#include <string>
#include <string_view>

namespace hl::platform {

// "master.key" in $XDG_CONFIG_HOME/Harborlite, else $HOME/.config/Harborlite (empty counts as unset).
std::filesystem::path master_key_path();

std::string protect_user_data(std::string_view bytes, std::string_view associated_data);
std::string unprotect_user_data(std::string_view blob, std::string_view associated_data);

}  // namespace hl::platform
