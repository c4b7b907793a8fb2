#pragma once
// A provider sent from the page's list that counts on the key the library keeps for it. The list may be
// stale (two windows on one data directory): a switch or a save of a row whose provider was deleted
// elsewhere, or whose key is gone, would bring it back without its key. Such a request is refused before
// anything is written.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct AppPaths;

// What the request says of the provider's key and where its row came from.
struct SavedKeyClaim {
    std::string_view id;
    std::string_view provider_name;
    std::string_view base_url;  // where the switch would send the key; empty for a save
    std::string_view api_key;   // a new key typed into the form
    std::optional<bool> has_api_key;
    std::optional<std::string_view> source;  // the list's `source` of the row
};

// Throws "provider \"NAME\" was deleted" when the request relies on a saved key (`hasApiKey` true, no
// new key) and the library holds no provider of that id, and "provider \"NAME\": its saved key is gone:
// enter it again" when its row holds no key (for a switch: none for that base URL's origin). A row of
// config.toml alone (source "config") relies on auth.json, not on the library; a row in both ("saved+config")
// may too, so only its deletion is refused.
void refuse_missing_saved_key(const AppPaths& paths, const SavedKeyClaim& claim);

}  // namespace hl
