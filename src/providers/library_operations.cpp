// list_saved_providers, save_provider and delete_saved_provider: the saved-provider library as the
// user sees it, merged with the providers that config.toml defines.
#include <system_error>

#include <fmt/core.h>

#include "engine/engine.h"
#include "engine/instance_lock.h"
#include "providers/codex_state.h"
#include "providers/provider_operations.h"
#include "providers/provider_listing.h"
#include "providers/provider_store.h"
#include "providers/saved_key_reliance.h"
#include "providers/provider_wire.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/provider_table.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/json_fields.h"
#include "util/text.h"
#include "util/typed_reader.h"

namespace hl {
namespace {

// 编辑 on a row of config.toml alone fills the form with one of its tables, which is not the saved
// provider that may have its id: saving it there would put another's values over that provider.
void refuse_table_over_saved_provider(SQLite::Database& db, const ProviderRecord& provider,
                                      const std::optional<std::string>& source) {
    if (source != "config" || !select_provider_name(db, provider.id)) return;
    throw AppError::message(fmt::format("a saved provider already has the id {}; this is a table of config.toml: "
                                        "give it an id of its own to save it",
                                        provider.id));
}

// What the save does with the saved key: the form's clearing, else the user's word for an address moved
// to another origin.
SavedKeyChange key_change_of(const SaveProviderArgs& arguments) {
    if (arguments.record.clear_api_key) return SavedKeyChange::Clear;
    if (!arguments.key_for_new_address) return SavedKeyChange::KeepOrReplace;
    if (*arguments.key_for_new_address == "keep") return SavedKeyChange::KeepAcrossMove;
    if (*arguments.key_for_new_address == "drop") return SavedKeyChange::DropOnMove;
    throw AppError::message(
        fmt::format("keyForNewAddress must be keep or drop, not \"{}\"", *arguments.key_for_new_address));
}

}  // namespace

Json get_codex_state(Engine& engine, const GetCodexStateArgs& arguments) {
    const fs::path home = codex_home_path(engine.paths, arguments.config_dir);
    // A read runs beside the writers: it carries the notes only while none of them can be rewriting them,
    // and never fails for want of the lock.
    std::optional<InstanceLock> writers_out;
    try {
        writers_out = InstanceLock::try_acquire(engine.paths.data_dir);
    } catch (const AppError&) {
    }
    if (writers_out) return codex_state_answer(engine.paths, home);
    return read_codex_state(engine.paths, home);
}

Json list_saved_providers(Engine& engine, const ListSavedProvidersArgs& arguments) {
    return provider_list_json(list_providers(engine.paths, codex_home_path(engine.paths, arguments.config_dir)));
}

Json save_provider(Engine& engine, const SaveProviderArgs& arguments) {
    const ProviderInput& form = arguments.record;
    const ProviderRecord provider = validate_provider_input(form);
    const SavedKeyChange key_change = key_change_of(arguments);
    if (!form.clear_api_key)
        refuse_missing_saved_key(engine.paths, {provider.id, provider.provider_name, "", provider.api_key,
                                                arguments.has_api_key, arguments.source});
    ProviderRowWrite write;
    {
        SQLite::Database db = open_app_db(engine.paths);
        refuse_table_over_saved_provider(db, provider, arguments.source);
        // A row only config.toml defines is no saved provider: its save is a new one.
        const bool edits_saved = arguments.edited_id && arguments.source != "config";
        refuse_taken_provider_id(db, provider.id, edits_saved ? std::optional<std::string_view>(*arguments.edited_id) : std::nullopt);
        write = upsert_provider_row(db, provider, key_change);
    }
    for (ProviderRecord& saved : load_saved_providers(engine.paths, SavedKeys::Withheld)) {
        if (saved.id != provider.id) continue;
        Json answer = provider_json(std::move(saved));
        if (write.key_dropped) answer["keyToTypeAgain"] = true;
        return answer;
    }
    throw AppError::message("saved provider was not found");
}

Json delete_saved_provider(Engine& engine, const DeleteSavedProviderArgs& arguments) {
    const std::string& id = arguments.id;
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    const std::optional<std::string> active = resolve_active_provider_id(engine.paths, home);
    if (active && *active == id) throw AppError::message("cannot delete the active provider");
    {
        SQLite::Database db = open_app_db(engine.paths);
        // A row config.toml alone defines has nothing here to delete; saying it went would be false.
        if (!delete_provider_row(db, id)) throw AppError::message("provider not found");
    }
    // The home already resolved is listed directly, so a path that is not UTF-8 text still works.
    return provider_list_json(list_providers(engine.paths, home));
}

}  // namespace hl
