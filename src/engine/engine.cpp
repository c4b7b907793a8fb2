#include "engine/engine.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "storage/app_db.h"
#include "storage/key_protection.h"

namespace hl {
namespace {

constexpr std::chrono::seconds kDefaultHttpTimeout{15};

// The provider the program once seeded is removed only while it is exactly as seeded and keyless.
// Looked for first: start-up writes to the database only when there is something to change.
void remove_formerly_seeded_provider(const AppPaths& paths) {
    constexpr const char* kSeededRow =
        " FROM providers WHERE id = 'ferrylink' AND provider_name = 'FerryLink'"
        " AND base_url = 'https://api.ferrylink.dev/v1' AND model = 'gpt-5.5'"
        " AND wire_api = 'responses' AND reasoning_effort = 'high' AND requires_openai_auth = 1"
        " AND COALESCE(api_key, '') = ''";
    auto db = open_app_db(paths);
    sqlite_call([&] {
        if (db.execAndGet(std::string("SELECT COUNT(*)") + kSeededRow).getInt() > 0)
            db.exec(std::string("DELETE") + kSeededRow);
    });
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Brings every stored key into the current protected form. A key in the older protected form that
// can't be read back is left as it is: protecting its stored text would lose the real key for good.
// Without a usable key file the keys stay as they are until a later start: the program still starts,
// and the operations that need a key say what is wrong with the file.
void protect_stored_keys(const AppPaths& paths) {
    KeyFileScope key_file(paths);
    auto db = open_app_db(paths);
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite_call([&] {
        SQLite::Statement query(db, "SELECT id, api_key FROM providers WHERE COALESCE(api_key, '') <> ''");
        while (query.executeStep()) rows.emplace_back(column_text(query, 0), column_text(query, 1));
    });
    // Plain references, not a structured binding: clang 14 can't capture those in the lambda below.
    for (const auto& row : rows) {
        const std::string& id = row.first;
        const std::string& stored = row.second;
        if (starts_with(stored, kProtectedKeyPrefix)) continue;
        std::string clear;
        try {
            clear = unprotect_provider_key(stored);
        } catch (const AppError&) {
            continue;  // only an older-form key can fail here; see above
        }
        std::string protected_key;
        try {
            protected_key = protect_provider_key(clear);
        } catch (const AppError&) {
            return;  // the key file can't be used; every further key would fail the same way
        }
        sqlite_call([&, &id = id] {  // clang 14 can't capture a structured binding by [&]
            SQLite::Statement update(db, "UPDATE providers SET api_key=?1 WHERE id=?2");
            update.bind(1, protected_key);
            update.bind(2, id);
            update.exec();
        });
    }
}

}  // namespace

std::shared_ptr<Engine> Engine::open(AppPaths paths, EngineSettings settings) {
    paths.waits = settings.storage_waits;
    ensure_app_schema(paths);
    HttpClient client(kUserAgent, std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultHttpTimeout),
                      std::move(settings.transport));
    remove_formerly_seeded_provider(paths);
    protect_stored_keys(paths);
    return std::make_shared<Engine>(std::move(paths), std::move(client), std::move(settings.hosts),
                                    std::move(settings.update), settings.waits);
}

std::shared_ptr<Engine> Engine::create(const StartupMigration& migration) {
    std::shared_ptr<Engine> engine = open(resolve_app_paths());
    if (migration) {
        try {
            migration(*engine);
        } catch (const AppError&) {
            // Nothing to report to: the migration stays pending and is tried at the next start.
        }
    }
    return engine;
}

}  // namespace hl
