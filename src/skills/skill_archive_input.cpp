#include "skills/skill_archive_input.h"

#include "util/uploaded_bytes.h"

namespace hl {

std::string decode_zip_bytes(const Json& arguments) {
    if (!arguments.is_object() || !arguments.contains("bytes")) return {};
    return decode_uploaded_bytes(arguments["bytes"], "invalid ZIP encoding", "invalid ZIP byte");
}

}  // namespace hl
