/*
 * Compares what a request claims about a provider's key with the library's saved row, and throws
 * AppError before the caller writes anything.
 */
#include "providers/saved_key_reliance.h"

#include <fmt/core.h>

#include "providers/provider_connection.h"
#include "providers/provider_store.h"
#include "util/app_error.h"
#include "util/text.h"

namespace hl {

void refuse_missing_saved_key(const AppPaths& paths, const SavedKeyClaim& claim) {
    // has_api_key must be exactly true: if it is unset or false, if a key was typed, or if the row
    // is config-only, nothing saved is needed.
    if (claim.has_api_key != true || !claim.api_key.empty() || claim.source == "config") return;
    const std::string_view name = is_blank(claim.provider_name) ? claim.id : claim.provider_name;
    const std::optional<ProviderRecord> saved = load_saved_provider(paths, claim.id);
    if (!saved) throw AppError::message(fmt::format("provider \"{}\" was deleted", name));
    if (claim.source == "saved+config") return;
    // A save (empty base_url) accepts any saved key.
    const bool key_there = saved->has_api_key && (claim.base_url.empty() || same_origin(saved->base_url, claim.base_url));
    if (!key_there) throw AppError::message(fmt::format("provider \"{}\": its saved key is gone: enter it again", name));
}

}  // namespace hl
