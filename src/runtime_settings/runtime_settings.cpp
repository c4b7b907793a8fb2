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

std::string launch_target(const Json& entry) {
    std::string target(trim_unicode(string_member(entry, "codexCommand").value_or(std::string(kDefaultCodexCommand))));
    if (target.empty() || ascii_lower(target) == "codex") target = kDefaultCodexCommand;
    if (target.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        throw AppError::message("Codex launch target contains unsupported characters");
    return target;
}

// The user's profile directory stands in when no working directory is stored; HOME is its Linux name.
std::string default_workdir(const platform::Environment& environment, const std::filesystem::path& codex_home) {
    for (const char* name : {"USERPROFILE", "HOME"})
        if (auto value = environment.get(name)) return *value;
    return path_text(environment.current_dir().value_or(codex_home));
}

}  // namespace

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
    const Json* all = member(state, "runtimeSettings");
    const Json* stored = all ? member(*all, settings.config_dir) : nullptr;
    const Json entry = stored && stored->is_object() ? *stored : Json::object();

    settings.codex_command = launch_target(entry);
    const auto workdir = string_member(entry, "codexWorkdir");
    settings.codex_workdir = workdir && !is_blank(*workdir) ? std::string(*workdir) : default_workdir(environment, codex_home);
    settings.conversation_mode = string_member(entry, "conversationMode") == "perProfile" ? "perProfile" : "shared";
    settings.conversation_provider_alias =
        validate_provider_id(string_member(entry, "conversationProviderAlias").value_or(kDefaultProviderAlias));
    return settings;
}

}  // namespace hl

namespace hl {

Json save_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home, const Json& input,
                           const platform::Environment& environment) {
    const Json current = load_runtime_settings(paths, codex_home, environment);
    auto stored_or = [&](const char* key) {
        return string_member(input, key).value_or(current[key].get<std::string>());
    };

    std::string command = stored_or("codexCommand");
    if (command.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        throw AppError::message("Codex launch target contains unsupported characters");
    // A target the settings view could never load again is refused here, before anything is written.
    std::string effective(trim_unicode(command));
    if (effective.empty() || ascii_lower(effective) == "codex") effective = kDefaultCodexCommand;
    (void)parse_launch_target(effective);

    std::string workdir = stored_or("codexWorkdir");
    if (!is_blank(workdir)) refuse_relative_workdir(workdir);
    std::string mode = stored_or("conversationMode");
    if (mode != "shared" && mode != "perProfile")
        throw AppError::message("conversation mode must be shared or perProfile");
    std::string alias = validate_provider_id(stored_or("conversationProviderAlias"));
    if (is_codex_builtin_provider_id(alias))
        throw AppError::message("conversation provider alias \"" + alias +
                                "\" names a built-in Codex provider, and Codex refuses a config.toml that redefines "
                                "it; choose another alias, such as OpenAI");

    Json stored = {{"codexCommand", command},
                   {"codexWorkdir", workdir},
                   {"conversationMode", mode},
                   {"conversationProviderAlias", alias}};
    Json state = read_json_strict(paths.state_path, Json::object());
    if (!state.is_object()) state = Json::object();
    if (!state.contains("runtimeSettings") || !state["runtimeSettings"].is_object())
        state["runtimeSettings"] = Json::object();
    state["runtimeSettings"][path_text(codex_home)] = stored;
    write_json_atomic(paths.state_path, state);

    stored["configDir"] = path_text(codex_home);
    return stored;
}

}  // namespace hl
