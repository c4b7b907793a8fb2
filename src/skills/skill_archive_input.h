#pragma once
// The uploaded archive of a skill install.

#include <string>

#include "util/json.h"

namespace hl {

// The `bytes` argument: base64 text ("invalid ZIP encoding") or an array of bytes ("invalid ZIP byte");
// any other value, null for one not sent, is no bytes.
std::string decode_zip_bytes(const Json& bytes);

}  // namespace hl
