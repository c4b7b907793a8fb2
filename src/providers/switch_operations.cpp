// switch_provider, preview_provider_switch and save_provider_toml_config: the three operations that
// render or write Codex's config.toml.

#include "backups/config_change_intent.h"
#include "backups/create_backup.h"
#include "engine/engine.h"
#include "providers/codex_loadability.h"
#include "providers/codex_state.h"
#include "providers/config_diff.h"
#include "providers/provider_operations.h"
#include "providers/provider_store.h"
#include "providers/provider_switch_config.h"
#include "storage/app_db.h"
#include "storage/config_change_commits.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "providers/provider_input.h"
#include "util/typed_reader.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "providers/config_toml.h"
#include "util/utf8.h"
#include "util/validation.h"
#include "runtime_settings/runtime_settings.h"
#include "util/json_fields.h"

namespace hl {
namespace {

std::optional<std::string> api_key_text(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find("apiKey");
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return auth_json_with_api_key(found->get_ref<const std::string&>());
}

// The pair as the write will leave it: auth.json replaced, removed, or kept.
PairDigests pair_after(const PairDigests& before, const std::string& config_text,
                       const std::optional<std::string>& auth_text, bool clear_auth) {
    PairDigests after = pair_digests_of(config_text, auth_text);
    if (!auth_text && !clear_auth) after.auth = before.auth;
    return after;
}

// config.toml after the switch, refused before anything is written when Codex would not load it.
std::string render_switch_config(Engine& engine, const fs::path& home, std::string_view current, const Json& provider) {
    const RuntimeSettings settings = load_runtime_settings(engine.paths, home);
    if (auto reason = provider_switch_refusal(settings, string_member(provider, "id").value_or(""),
                                              string_member(provider, "wireApi").value_or(kDefaultWireApi)))
        throw AppError::message(*reason);
    std::string rendered = render_provider_config(engine.paths, current, provider, home);
    refuse_config_codex_rejects(rendered);
    return rendered;
}

}  // namespace

void refuse_switch_codex_rejects(Engine& engine, const Json& arguments) {
    const Json& input = wrapped_input(arguments, "input");
    const fs::path home = resolve_codex_home(engine.paths, string_member(input, "configDir"));
    (void)render_switch_config(engine, home, read_config_for_edit(home / "config.toml"),
                               resolve_provider_for_switch(engine.paths, input, false));
}

Json switch_provider(Engine& engine, const Json& arguments) {
    const Json& input = wrapped_input(arguments, "input");
    const fs::path home = resolve_codex_home(engine.paths, string_member(input, "configDir"));
    const Json provider = resolve_provider_for_switch(engine.paths, input, true);

    const fs::path config_path = home / "config.toml";
    const fs::path auth_path = home / "auth.json";
    // Everything that can refuse the switch comes before the snapshot: a failing switch takes no
    // backup and so prunes none.
    const std::string current = read_config_for_edit(config_path);
    const std::string rendered = render_switch_config(engine, home, current, provider);
    const AuthChange auth = auth_change_for_switch(current, keep_file_bytes(auth_path), provider);
    const std::optional<std::string>& auth_text = auth.text;
    const bool clear_auth = auth.remove;
    check_codex_config_texts(rendered, auth_text);
    const ProviderInput validated = validate_provider_input(provider);

    const BackupRecord snapshot = create_backup(engine.paths, home, "switch-provider", {}, true);

    const std::optional<std::string> old_config = keep_file_bytes(config_path);
    const std::optional<std::string> old_auth = keep_file_bytes(auth_path);

    SQLite::Database db = open_app_db(engine.paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    refuse_slug_clash(db, validated, input);
    upsert_provider_row(db, validated);
    ConfigChange change{"switch-provider", home, snapshot.id,
                        pair_digests_of(old_config, old_auth), {}, random_uuid_v4(), true};
    change.after = pair_after(change.before, rendered, auth_text, clear_auth);
    record_config_change_commit(db, change.commit_token);
    ConfigChangeIntent intent(engine.paths, change);
    try {
        write_codex_config_files(home, rendered, auth_text, clear_auth);
    } catch (const AppError&) {
        transaction.roll_back();
        intent.abandon();
        throw;
    }
    try {
        transaction.commit();
    } catch (const AppError&) {
        transaction.roll_back();
        restore_file_bytes(config_path, old_config);
        restore_file_bytes(auth_path, old_auth, FilePermissions::OwnerOnly);
        intent.finish();
        throw;
    }
    intent.finish();
    return read_codex_state(engine.paths, home);
}

Json preview_provider_switch(Engine& engine, const Json& arguments) {
    const Json* provider_object = &arguments;
    if (arguments.is_object()) {
        if (arguments.contains("input"))
            provider_object = &arguments["input"];
        else if (arguments.contains("provider"))
            provider_object = &arguments["provider"];
    }
    // The provider object's own configDir wins whenever it has the key, even of the wrong type.
    const bool own_dir = provider_object->is_object() && provider_object->contains("configDir");
    const fs::path home = resolve_codex_home(engine.paths, string_member(own_dir ? *provider_object : arguments, "configDir"));

    const Json provider = resolve_provider_for_switch(engine.paths, *provider_object, false);
    // Read as the switch reads it: only a missing file is empty, so the preview never shows a switch
    // that would then be refused (an unreadable or non-UTF-8 file).
    const std::string current = read_config_for_edit(home / "config.toml");
    const std::string rendered = render_provider_config(engine.paths, current, provider, home);
    return Json{{"changed", rendered != current},
                {"configDir", path_text(home)},
                {"diff", preview_config_diff(current, rendered)},
                {"provider", provider}};
}

Json save_provider_toml_config(Engine& engine, const Json& arguments) {
    const Json& input = wrapped_input(arguments, "input");
    const fs::path home = resolve_codex_home(engine.paths, string_member(input, "configDir"));
    std::string text;
    if (input.is_object() && input.contains("configText") && input["configText"].is_string())
        text = input["configText"].get<std::string>();

    const std::optional<std::string> auth_text = api_key_text(input);
    check_codex_config_texts(text, auth_text);
    const BackupRecord snapshot = create_backup(engine.paths, home, "save-provider-toml", {}, true);

    const PairDigests before = current_pair_digests(home);
    ConfigChangeIntent intent(engine.paths, {"save-provider-toml", home, snapshot.id, before,
                                             pair_after(before, text, auth_text, false), "", true});
    try {
        write_codex_config_files(home, text, auth_text, false);
    } catch (const AppError&) {
        intent.abandon();
        throw;
    }
    intent.finish();
    return read_codex_state(engine.paths, home);
}

}  // namespace hl
