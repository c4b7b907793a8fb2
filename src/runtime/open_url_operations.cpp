/*
 * Opens a web address by handing it to xdg-open as a detached process. The URL is parsed first and
 * refused unless its scheme is http or https.
 */
#include "engine/engine.h"
#include "platform/child_process.h"
#include "runtime/installations.h"
#include "runtime/runtime_operations.h"
#include "util/app_error.h"
#include "url/url.h"

namespace hl {

Json open_url(Engine& engine, const OpenUrlArgs& arguments) {
    UrlParse parsed = parse_url(arguments.url);
    if (!parsed.url) {
        // Text with another scheme gets its own message; anything else that fails to parse is just
        // invalid.
        if (parsed.failure == UrlFailure::OtherScheme) throw AppError::message("only HTTP(S) URLs can be opened");
        throw AppError::message("invalid URL");
    }
    if (parsed.url->scheme != "http" && parsed.url->scheme != "https")
        throw AppError::message("only HTTP(S) URLs can be opened");

    platform::SpawnRequest request;
    auto opener = find_in_path(*engine.environment, "xdg-open");
    // No xdg-open in PATH is reported as a missing file.
    if (!opener) throw AppError::io(ENOENT);
    request.program = *opener;
    // The canonical serialisation, never the text as received.
    request.arguments = {parsed.url->href()};
    // The opener runs with the engine's environment entries.
    request.environment = engine.environment->entries();
    platform::spawn_detached(request);
    return nullptr;
}

}  // namespace hl
