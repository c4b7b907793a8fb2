#pragma once
// The uploaded archive of a skill install.

#include <string>

#include "util/json.h"

namespace hl {

// The `bytes` argument ("invalid ZIP encoding", "invalid ZIP byte"); no bytes when it is absent.
std::string decode_zip_bytes(const Json& arguments);

}  // namespace hl
