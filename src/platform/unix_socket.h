#pragma once
// Unix-domain sockets other programs listen on.

#include <filesystem>

namespace hl::platform {

// Whether a program accepts connections on the socket at `path` now. The connection is closed at
// once, unused.
bool unix_socket_accepts(const std::filesystem::path& path);

}  // namespace hl::platform
