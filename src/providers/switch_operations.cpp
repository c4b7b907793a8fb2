// switch_provider, preview_provider_switch and save_provider_toml_config: the three operations that
// render or write Codex's config.toml.

#include "backups/config_change_intent.h"
#include "backups/create_backup.h"
#include "engine/engine.h"
#include "providers/codex_loadability.h"
#include "providers/codex_state.h"
#include "providers/config_diff.h"
#include "providers/provider_listing.h"
#include "providers/provider_operations.h"
#include "providers/provider_store.h"
#include "providers/provider_switch_config.h"
#include "storage/app_db.h"
#include "storage/config_change_commits.h"
#include "storage/app_paths.h"
#include "storage/provider_table.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "providers/provider_wire.h"
#include "providers/saved_key_reliance.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "providers/config_toml.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/validation.h"
#include "runtime_settings/runtime_settings.h"
#include "codex_daemon/daemon_refresh.h"
#include "url/url.h"

#include <algorithm>

#include <fmt/core.h>
#include <fmt/ranges.h>

namespace hl {
namespace {

// The pair's part of the change's record: before, after (auth.json replaced, removed, or kept), where
// the key written is meant for, and whether the write takes auth.json away for a moment.
void record_pair_change(ConfigChange& change, const fs::path& home, const std::string& config_text,
                        const std::optional<std::string>& auth_text, bool clear_auth) {
    const PairTexts before{keep_file_bytes(home / "config.toml"), keep_file_bytes(home / "auth.json")};
    const PairTexts after = pair_after_write(before, config_text, auth_text, clear_auth);
    change.before = pair_digests_of(before.config, before.auth);
    change.after = pair_digests_of(after.config, after.auth);
    change.key_origin = auth_key_home(after).origin;
    change.auth_absent_between = pair_writes_take_auth_away(before, after);
}

// The user's table under the key a switch writes, to be kept whole under a name no table and no saved
// provider has.
struct KeptTable {
    std::string kept_as;
    std::string note;                // said for the user
    std::optional<std::string> url;  // the table's base_url
};

// The table under the key the switch writes when no saved provider is it (the list's test): a row of
// config.toml alone stands for the table under its own id, which its switch writes as the user picked
// it; any other is kept under a name of its own (the render moves it there, or refuses naming it).
std::optional<KeptTable> users_table_to_keep(Engine& engine, const fs::path& home, std::string_view current,
                                             const SwitchTarget& target, const std::string& key) {
    if (!holds_users_table(engine.paths, home, current, key)) return std::nullopt;
    const toml::Document document = parse_toml_document(current);
    const std::optional<std::string> url = document.get("model_providers").get(key).string_member("base_url");
    if (target.config_row && key == target.provider.id && url && same_origin(*url, target.provider.base_url))
        return std::nullopt;

    KeptTable kept{key + "-kept", {}, url};
    SQLite::Database db = open_app_db(engine.paths);
    for (int n = 2; document.get("model_providers").get(kept.kept_as) || select_provider_name(db, kept.kept_as); ++n)
        kept.kept_as = fmt::format("{}-kept-{}", key, n);
    kept.note = fmt::format("config.toml's table [model_providers.{}]{} is no saved provider's: it is kept whole, "
                            "comments included, as [model_providers.{}]",
                            key, url ? " (" + *url + ")" : "", kept.kept_as);
    return kept;
}

// The end of the kept table's note: Codex still starts on it, unless the key auth.json held for it
// leaves with the switch (no key of another host stays beside the table written).
std::string kept_table_ending(const KeptTable& kept, const PairTexts& read, const std::optional<std::string>& auth_after) {
    const std::optional<std::string> key = read.auth ? api_key_in_auth(*read.auth) : std::nullopt;
    const std::optional<std::string> home = auth_key_home(read).origin;
    const bool key_gone = key && home && kept.url && same_origin(*home, *kept.url) &&
                          (!auth_after || api_key_in_auth(*auth_after) != key);
    if (!key_gone)
        return fmt::format(", and Codex can still be started on it with -c model_provider={}.", kept.kept_as);
    return fmt::format(". The API key auth.json held for it leaves auth.json with this switch (it is in the switch's "
                       "backup): to start Codex on [model_providers.{}] again, put that key back.",
                       kept.kept_as);
}

// config.toml after the switch, refused before anything is written when Codex would not load it.
RenderedSwitch render_switch_config(const RuntimeSettings& settings, std::string_view current,
                                    const ProviderRecord& provider, const std::string& key,
                                    const std::optional<KeptTable>& kept) {
    if (auto reason = provider_switch_refusal(settings, provider.id, provider.wire_api)) throw AppError::message(*reason);
    RenderedSwitch rendered =
        render_provider_config(current, provider, key, kept ? std::optional(kept->kept_as) : std::nullopt);
    refuse_config_codex_rejects(rendered.text);
    return rendered;
}

// What a switch writes, decided once for the switch and its preview.
struct SwitchPlan {
    PairTexts read;       // the pair as the switch read it: the write replaces nothing written since
    std::string current;  // config.toml as read for the edit
    std::string rendered;
    AuthChange auth;
    std::optional<std::string> login_withheld;  // why the table was written without OpenAI auth
    std::vector<std::string> credential_notes;  // what the one credential rule changed, said for the user
    std::optional<KeptTable> kept;              // the user's table moved aside
    std::optional<std::string> not_carried;     // members of the provider's table left out, said for the user
    bool changes_pair = false;                  // config.toml or auth.json would change
};

// The answer's members that say what a switch kept or left out, for the switch and its preview alike.
void add_table_notes(Json& answer, const SwitchPlan& plan) {
    if (plan.login_withheld) answer["loginWithheld"] = *plan.login_withheld;
    if (!plan.credential_notes.empty()) answer["credentialNotes"] = plan.credential_notes;
    if (plan.kept) answer["tableKept"] = plan.kept->note;
    if (plan.not_carried) answer["notCarried"] = *plan.not_carried;
}

std::string login_withheld_note(const ProviderRecord& provider, bool login_present) {
    const UrlParse url = parse_url(provider.base_url);
    std::string host = url.url ? url.url->host : provider.base_url;
    if (url.url && url.url->port) host += fmt::format(":{}", *url.url->port);
    return fmt::format("\"{}\" has no API key of its own, so its table in config.toml says requires_openai_auth "
                       "= false: Codex sends no ChatGPT login to {}.{} To have Codex send a key there, save the "
                       "provider's key and switch again.",
                       provider.provider_name, host, login_present ? " Your login stays in auth.json for OpenAI." : "");
}

SwitchPlan plan_switch(Engine& engine, const fs::path& home, const SwitchTarget& target) {
    SwitchPlan plan;
    plan.current = read_config_for_edit(home / "config.toml");
    const std::optional<std::string> current_auth = keep_file_bytes(home / "auth.json");
    plan.read = {keep_file_bytes(home / "config.toml"), current_auth};
    plan.auth = auth_change_for_switch(plan.current, current_auth, target);
    std::optional<std::string> auth_after = plan.auth.text ? plan.auth.text
                                            : plan.auth.remove ? std::nullopt
                                                               : current_auth;
    ProviderRecord written = target.provider;
    if (withhold_login(written, auth_after))
        plan.login_withheld = login_withheld_note(written, auth_after && auth_credentials(*auth_after).login);
    // Read once: the table judged the user's is the one the edit renames.
    const RuntimeSettings settings = load_runtime_settings(engine.paths, home);
    const std::string key = switch_table_key(settings, target.provider);
    plan.kept = users_table_to_keep(engine, home, plan.current, target, key);
    const RenderedSwitch switched = render_switch_config(settings, plan.current, written, key, plan.kept);
    const std::string& rendered = switched.text;
    // A table that names env_key sends that variable's key: it needs no key saved, nor a login.
    if (std::find(switched.carried.begin(), switched.carried.end(), "env_key") != switched.carried.end())
        plan.login_withheld.reset();
    if (!switched.left_out.empty())
        plan.not_carried = fmt::format("\"{}\" has an API key of its own, which Codex sends there: its table's {} {} left "
                                       "out of the table the switch wrote.",
                                       written.provider_name, fmt::join(switched.left_out, ", "),
                                       switched.left_out.size() == 1 ? "was" : "were");
    // The key in auth.json afterwards is the provider's own, or the one kept for where Codex sends it now.
    const std::optional<std::string> key_home =
        target.provider.api_key.empty() ? auth_key_home(plan.read).origin : std::optional(target.provider.base_url);
    const SafePair safe = keep_credentials_home({rendered, auth_after}, key_home, plan.read);
    if (safe.refusal) throw AppError::message(*safe.refusal);
    plan.rendered = safe.pair.config.value_or(rendered);
    if (safe.pair.auth != auth_after) {
        auth_after = safe.pair.auth;
        plan.auth = auth_after ? AuthChange{auth_after, false} : AuthChange{std::nullopt, current_auth.has_value()};
    }
    plan.credential_notes = credential_notes(safe);
    if (plan.kept) plan.kept->note += kept_table_ending(*plan.kept, plan.read, auth_after);
    plan.changes_pair = plan.rendered != plan.current || auth_after != current_auth;
    return plan;
}

// The request resolved, refused when it counts on a saved key the library no longer holds.
SwitchTarget resolve_switch(Engine& engine, const SwitchRequest& request) {
    SwitchTarget target = resolve_switch_target(engine.paths, request, true);
    refuse_missing_saved_key(engine.paths, {target.provider.id, target.provider.provider_name, target.provider.base_url,
                                            request.api_key.value_or(""), request.has_api_key, request.source});
    // The switch saves its provider: a row moved to another origin keeps no key the user wasn't asked about.
    if (request.source != "config") {
        SQLite::Database db = open_app_db(engine.paths);
        refuse_key_left_behind(db, target.provider);
    }
    return target;
}

// The plan of a switch that may go ahead: its texts pass the writer's checks, and while a Codex session
// is open it would change nothing, as Codex's daemon would keep the previous key for every session, the
// open ones and any new one.
SwitchPlan plan_switch_refusing(Engine& engine, const fs::path& home, const SwitchTarget& target) {
    SwitchPlan plan = plan_switch(engine, home, target);
    check_codex_config_texts(plan.rendered, plan.auth.text);
    if (plan.changes_pair) refuse_while_codex_sessions_open(home);
    return plan;
}

// What a raw save of `text` does to auth.json's API key: with a key of its own it is written beside a
// ChatGPT login; without, the key stays only when the text's active provider keeps the origin it was
// written for.
AuthChange raw_save_auth_change(const PairTexts& read, std::string_view text, const std::string& key) {
    if (!key.empty()) return {auth_with_api_key(read.auth, key), false};
    return auth_change_for_config_text(read.config.value_or(""), read.auth, text);
}

// What a raw save writes: the text and auth.json as the one credential rule leaves them.
struct RawSavePlan {
    PairTexts read;
    std::string config;
    AuthChange auth;
    std::vector<std::string> credential_notes;
    bool nothing_to_save = false;  // the files hold the text (and the key) already
};

RawSavePlan plan_raw_save(const fs::path& home, std::string_view text, const std::string& api_key) {
    RawSavePlan plan;
    plan.read = {keep_file_bytes(home / "config.toml"), keep_file_bytes(home / "auth.json")};
    const std::string key = validate_api_key(api_key);
    // The text is config.toml's already and the key, when one is given, auth.json's: nothing is written.
    if (plan.read.config == text && (key.empty() || plan.read.auth == auth_with_api_key(plan.read.auth, key))) {
        plan.config = std::string(text);
        plan.nothing_to_save = true;
        return plan;
    }
    plan.auth = raw_save_auth_change(plan.read, text, key);
    const std::optional<std::string> auth_after = plan.auth.text ? plan.auth.text
                                                  : plan.auth.remove ? std::nullopt
                                                                     : plan.read.auth;
    // A key typed with the text is for its active provider; one already there for where Codex sends it now.
    const std::optional<std::string> key_home = key.empty() ? auth_key_home(plan.read).origin : api_key_origin(text);
    const SafePair safe = keep_credentials_home({std::string(text), auth_after}, key_home, plan.read);
    if (safe.refusal) throw AppError::message(*safe.refusal);
    plan.config = safe.pair.config.value_or(std::string(text));
    if (safe.pair.auth != auth_after)
        plan.auth = safe.pair.auth ? AuthChange{safe.pair.auth, false} : AuthChange{std::nullopt, plan.read.auth.has_value()};
    const std::optional<std::string> auth_written = plan.auth.text ? plan.auth.text
                                                    : plan.auth.remove ? std::nullopt
                                                                       : plan.read.auth;
    plan.credential_notes = credential_notes(safe);
    plan.nothing_to_save = plan.read.config == plan.config && auth_written == plan.read.auth;
    return plan;
}

// A row of config.toml alone is one of its tables, not the saved provider that may have its id: its
// switch writes the table's values into config.toml and leaves that provider's record as it is. A
// table no saved provider has the id of becomes one, as any switch saves its provider.
bool writes_library_row(SQLite::Database& db, const SwitchRequest& request, const ProviderRecord& provider) {
    return request.source != "config" || !select_provider_name(db, provider.id);
}

}  // namespace

void refuse_switch_before_stop(Engine& engine, const SwitchProviderArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    (void)plan_switch_refusing(engine, home, resolve_switch(engine, arguments.record));
}

Json switch_provider(Engine& engine, const SwitchProviderArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    const SwitchRequest& request = arguments.record;
    const SwitchTarget target = resolve_switch(engine, request);

    // Everything that can refuse the switch comes before the snapshot: a failing switch takes no
    // backup and so prunes none.
    const SwitchPlan plan = plan_switch_refusing(engine, home, target);
    const std::string& rendered = plan.rendered;
    const AuthChange& auth = plan.auth;
    const std::optional<std::string>& auth_text = auth.text;
    const bool clear_auth = auth.remove;

    const BackupRecord snapshot = create_backup(engine.paths, home, "switch-provider", {}, true);

    SQLite::Database db = open_app_db(engine.paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    refuse_slug_clash(db, target.provider, !is_blank(request.id.value_or("")));
    if (writes_library_row(db, request, target.provider)) upsert_provider_row(db, target.provider);
    ConfigChange change{"switch-provider", home, snapshot.id, {}, {}, random_uuid_v4(), true};
    record_pair_change(change, home, rendered, auth_text, clear_auth);
    record_config_change_commit(db, change.commit_token);
    if (plan.changes_pair) begin_codex_pair_change(engine, home);
    ConfigChangeIntent intent(engine.paths, change);
    try {
        write_codex_config_files(home, plan.read, rendered, auth_text, clear_auth);
    } catch (const AppError& failure) {
        transaction.roll_back();
        throw intent.failed(failure);
    }
    try {
        transaction.commit();
    } catch (const AppError& failure) {
        transaction.roll_back();
        // Not committed: the settle puts back each file that still holds what the switch wrote.
        throw intent.failed(failure);
    }
    intent.finish();
    Json state;
    try {
        state = codex_state_answer(engine.paths, home);
    } catch (const AppError& failure) {
        throw failure_after_complete_change("switch-provider", failure);
    }
    add_table_notes(state, plan);
    // A running daemon would go on sending the previous key, now to the new provider's host.
    if (plan.changes_pair) state["codexDaemon"] = refresh_codex_daemon(engine, home, true, kPreviousKeyStays);
    return state;
}

Json preview_provider_switch(Engine& engine, const PreviewProviderSwitchArgs& arguments) {
    const fs::path home = codex_home_path(engine.paths, arguments.record.config_dir);
    // The saved key decides, as in the switch, what auth.json will hold and so the table's OpenAI auth;
    // it is not shown.
    SwitchTarget target = resolve_switch(engine, arguments.record.provider);
    // Read and refused as the switch does it: only a missing file is empty, so the preview never shows
    // a diff of a file the switch would not write (an unreadable or non-UTF-8 file, a table Codex rejects).
    const SwitchPlan plan = plan_switch(engine, home, target);
    target.provider.api_key.clear();
    Json answer{{"changed", plan.rendered != plan.current},
                {"configDir", path_text(home)},
                {"diff", preview_config_diff(plan.current, plan.rendered)},
                {"provider", switch_target_json(target)}};
    add_table_notes(answer, plan);
    return answer;
}

Json preview_provider_toml_save(Engine& engine, const PreviewProviderTomlSaveArgs& arguments) {
    const fs::path home = codex_home_path(engine.paths, arguments.config_dir);
    const std::optional<std::string> origin = api_key_origin(arguments.config_text);
    Json answer{{"removesApiKey", false}, {"baseUrl", origin ? Json(*origin) : Json()}, {"refusal", nullptr}};
    try {
        const RawSavePlan plan = plan_raw_save(home, arguments.config_text, "");
        const std::optional<std::string> left = plan.auth.text ? plan.auth.text : plan.auth.remove ? std::nullopt : plan.read.auth;
        answer["removesApiKey"] = plan.read.auth && api_key_in_auth(*plan.read.auth) && !(left && api_key_in_auth(*left));
        answer["credentialNotes"] = plan.credential_notes;
    } catch (const AppError& refusal) {
        answer["refusal"] = refusal.text();
    }
    return answer;
}

Json save_provider_toml_config(Engine& engine, const SaveProviderTomlConfigArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    const RawSavePlan plan = plan_raw_save(home, arguments.config_text, arguments.api_key);
    const std::optional<std::string>& auth_text = plan.auth.text;
    check_codex_config_texts(plan.config, auth_text);
    // An unchanged text takes no backup (which could prune the oldest) and rewrites nothing.
    if (plan.nothing_to_save) {
        Json state = codex_state_answer(engine.paths, home);
        state["nothingToSave"] = true;
        return state;
    }
    // As for a switch: Codex's daemon would keep the previous key for every session, open or new.
    refuse_while_codex_sessions_open(home);
    const BackupRecord snapshot = create_backup(engine.paths, home, "save-provider-toml", {}, true);

    ConfigChange change{"save-provider-toml", home, snapshot.id};
    record_pair_change(change, home, plan.config, auth_text, plan.auth.remove);
    begin_codex_pair_change(engine, home);
    ConfigChangeIntent intent(engine.paths, change);
    try {
        write_codex_config_files(home, plan.read, plan.config, auth_text, plan.auth.remove);
    } catch (const AppError& failure) {
        throw intent.failed(failure);
    }
    intent.finish();
    Json state;
    try {
        state = codex_state_answer(engine.paths, home);
    } catch (const AppError& failure) {
        throw failure_after_complete_change("save-provider-toml", failure);
    }
    if (!plan.credential_notes.empty()) state["credentialNotes"] = plan.credential_notes;
    state["codexDaemon"] = refresh_codex_daemon(engine, home, true, kPreviousKeyStays);
    return state;
}

}  // namespace hl
