#include "storage/stored_key_protection.h"

#include "storage/app_db.h"
#include "storage/key_protection.h"
#include "storage/provider_table.h"

namespace hl {

void protect_stored_keys(const AppPaths& paths) {
    KeyFileScope key_file(paths);
    auto db = open_app_db(paths);
    for (const StoredProviderKey& stored : select_provider_keys_to_protect(db)) {
        std::string clear;
        try {
            clear = unprotect_provider_key(stored.api_key);
        } catch (const AppError&) {
            continue;  // only an older-form key can fail here; see the header
        }
        std::string protected_key;
        try {
            protected_key = protect_provider_key(clear);
        } catch (const AppError&) {
            return;  // the key file can't be used; every further key would fail the same way
        }
        update_provider_key(db, stored.id, protected_key);
    }
}

}  // namespace hl
