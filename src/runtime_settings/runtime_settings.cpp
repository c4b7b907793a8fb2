/*
 * Loads and saves the runtime settings of one Codex home, kept in state.json under runtimeSettings
 * and keyed by the home's path text. Loading is lenient: each missing, blank or unknown value
 * falls back to a default, such as the cli:codex target, HOME, shared mode or the default alias.
 * Saving starts from a fresh load and overlays the requested changes. It then validates the launch
 * target, working directory, mode and alias in that order. Only then does it replace this home's
 * whole entry with one atomic write. Loading and saving normalise the launch target the same way.
 */
#include "runtime_settings/runtime_settings.h"

#include <string>
#include <system_error>

#include <fmt/core.h>

#include "storage/app_paths.h"
#include "runtime_settings/launch_target.h"
#include "util/app_error.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/validation.h"
#include "platform/json_files.h"
#include "util/json_fields.h"

namespace hl {
namespace {

// The text is trimmed, and a blank or any-case "codex" becomes kDefaultCodexCommand. For example,
// " Codex " loads as "cli:codex", while other text stays as stored and is not parsed here.
std::string launch_target(const Json& entry) {
    std::string target(trim_unicode(string_member(entry, "codexCommand").value_or(std::string(kDefaultCodexCommand))));
    if (target.empty() || ascii_lower(target) == "codex") target = kDefaultCodexCommand;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
    if (target.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        throw AppError::message("Codex launch target contains unsupported characters");
    return target;
}

// The home directory stands in when no working directory is stored.
std::string default_workdir(const platform::Environment& environment, const std::filesystem::path& codex_home) {
    // HOME wins, then the process's current directory, and codex_home only when neither is known.
    if (auto value = environment.get("HOME")) return *value;
    return path_text(environment.current_dir().value_or(codex_home));
}

}  // namespace

// An empty value passes, since it means the default directory.
void refuse_relative_workdir(std::string_view workdir) {
    // The CLI is started in it and also told it with --cd, so a relative one would be resolved twice.
    if (!workdir.empty() && !std::filesystem::path(workdir).is_absolute())
        throw AppError::message(fmt::format("Codex working directory must be an absolute path: {}", workdir));
}

void to_json(Json& json, const RuntimeSettings& settings) {
    json = Json{{"configDir", settings.config_dir},
                {"codexCommand", settings.codex_command},
                {"codexWorkdir", settings.codex_workdir},
                {"conversationMode", settings.conversation_mode},
                {"conversationProviderAlias", settings.conversation_provider_alias}};
}

RuntimeSettings load_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home,
                                      const platform::Environment& environment) {
    const Json state = read_json_or_default(paths.state_path, Json::object());
    RuntimeSettings settings;
    settings.config_dir = path_text(codex_home);
    // A missing runtimeSettings, a missing entry and a non-object entry all give an empty entry,
    // so every field below takes its default.
    const Json* all = member(state, "runtimeSettings");
    const Json* stored = all ? member(*all, settings.config_dir) : nullptr;
    const Json entry = stored && stored->is_object() ? *stored : Json::object();

    settings.codex_command = launch_target(entry);
    const auto workdir = string_member(entry, "codexWorkdir");
    // A blank stored directory is replaced by the default. A stored one is taken as is, with no
    // absolute-path check on load.
    settings.codex_workdir = workdir && !is_blank(*workdir) ? std::string(*workdir) : default_workdir(environment, codex_home);
    // Only the exact text "perProfile" selects per-profile mode; a missing or different value
    // reads as shared.
    settings.conversation_mode = string_member(entry, "conversationMode") == "perProfile" ? "perProfile" : "shared";
    settings.conversation_provider_alias =
        validate_provider_id(string_member(entry, "conversationProviderAlias").value_or(kDefaultProviderAlias));
    return settings;
}

}  // namespace hl

namespace hl {

RuntimeSettings save_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home,
                                      const RuntimeSettingsChange& change, const platform::Environment& environment) {
    // Fields the change leaves out keep their loaded values, defaults included. Those defaults are
    // then written out explicitly, so a HOME-derived directory becomes stored.
    const RuntimeSettings current = load_runtime_settings(paths, codex_home, environment);

    // The command is stored as given, untrimmed; only the checks use the trimmed form.
    std::string command = change.codex_command.value_or(current.codex_command);
    if (command.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        throw AppError::message("Codex launch target contains unsupported characters");
    // A target the settings view could never load again is refused here, before anything is written.
    std::string effective(trim_unicode(command));
    // This repeats the load's normalisation, so the parse sees exactly what a later load would
    // launch. For example, "" becomes "cli:codex".
    if (effective.empty() || ascii_lower(effective) == "codex") effective = kDefaultCodexCommand;
    (void)parse_launch_target(effective);

    std::string workdir = change.codex_workdir.value_or(current.codex_workdir);
    // A blank directory skips the check and is stored blank, so each load substitutes the default
    // again.
    if (!is_blank(workdir)) refuse_relative_workdir(workdir);
    std::string mode = change.conversation_mode.value_or(current.conversation_mode);
    // The mode comparison is case-sensitive: "Shared" is refused.
    if (mode != "shared" && mode != "perProfile")
        throw AppError::message("conversation mode must be shared or perProfile");
    std::string alias = validate_provider_id(change.conversation_provider_alias.value_or(current.conversation_provider_alias));
    if (is_codex_builtin_provider_id(alias))
        throw AppError::message("conversation provider alias \"" + alias +
                                "\" names a built-in Codex provider, and Codex refuses a config.toml that redefines "
                                "it; choose another alias, such as OpenAI");

    // configDir is the entry's key in state.json, not a field inside the entry.
    RuntimeSettings stored{path_text(codex_home), std::move(command), std::move(workdir), std::move(mode), std::move(alias)};
    Json state = read_json_strict(paths.state_path, Json::object());
    // A top-level value that is not an object is replaced by an empty object.
    if (!state.is_object()) state = Json::object();
    if (!state.contains("runtimeSettings") || !state["runtimeSettings"].is_object())
        state["runtimeSettings"] = Json::object();
    // This home's entry is replaced whole, while other homes' entries stay as they were.
    state["runtimeSettings"][stored.config_dir] = {{"codexCommand", stored.codex_command},
                                                   {"codexWorkdir", stored.codex_workdir},
                                                   {"conversationMode", stored.conversation_mode},
                                                   {"conversationProviderAlias", stored.conversation_provider_alias}};
    // Nothing is written before this point, so a throw in any earlier check leaves state.json
    // untouched.
    write_json_atomic(paths.state_path, state);
    return stored;
}

}  // namespace hl
