/*
 * Decodes the uploaded `bytes` argument into archive bytes, with ZIP-specific error texts.
 */
#include "skills/skill_archive_input.h"

#include "util/uploaded_bytes.h"

namespace hl {

std::string decode_zip_bytes(const Json& bytes) {
    return decode_uploaded_bytes(bytes, "invalid ZIP encoding", "invalid ZIP byte");
}

}  // namespace hl
