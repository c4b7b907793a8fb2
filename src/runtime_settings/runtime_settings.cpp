#include "runtime_settings/runtime_settings.h"

#include <string>
#include <system_error>

#include "engine/engine.h"
#include "runtime_settings/launch_target.h"
#include "util/app_error.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/validation.h"

namespace hl {
namespace {

const Json* string_member(const Json& entry, const char* key) {
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? &*found : nullptr;
}

std::string launch_target(const Json& entry) {
    const Json* stored = string_member(entry, "codexCommand");
    std::string target(trim_unicode(stored ? stored->get_ref<const std::string&>() : std::string(kDefaultCodexCommand)));
    if (target.empty() || ascii_lower(target) == "codex") target = kDefaultCodexCommand;
    if (target.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        throw AppError::message("Codex launch target contains unsupported characters");
    return target;
}

// The user's profile directory stands in when no working directory is stored; HOME is its Linux name.
std::string default_workdir(const Engine& engine, const std::filesystem::path& codex_home) {
    for (const char* name : {"USERPROFILE", "HOME"})
        if (auto value = engine.environment->get(name)) return *value;
    return path_text(engine.environment->current_dir().value_or(codex_home));
}

}  // namespace

Json load_runtime_settings(const Engine& engine, const std::filesystem::path& codex_home) {
    Json state = read_json_or_default(engine.paths.state_path, Json::object());
    Json entry = Json::object();
    std::string home_key = path_text(codex_home);
    if (state.is_object() && state.contains("runtimeSettings") && state["runtimeSettings"].is_object()) {
        const Json& all = state["runtimeSettings"];
        if (all.contains(home_key) && all[home_key].is_object()) entry = all[home_key];
    }

    std::string command = launch_target(entry);

    const Json* workdir = string_member(entry, "codexWorkdir");
    std::string codex_workdir = workdir && !is_blank(workdir->get_ref<const std::string&>())
                                    ? workdir->get<std::string>()
                                    : default_workdir(engine, codex_home);

    const Json* mode = string_member(entry, "conversationMode");
    std::string conversation_mode = mode && *mode == "perProfile" ? "perProfile" : "shared";

    const Json* alias = string_member(entry, "conversationProviderAlias");
    std::string provider_alias = validate_provider_id(alias ? alias->get_ref<const std::string&>() : "OpenAI");

    return Json{{"configDir", home_key},
                {"codexCommand", command},
                {"codexWorkdir", codex_workdir},
                {"conversationMode", conversation_mode},
                {"conversationProviderAlias", provider_alias}};
}

}  // namespace hl

namespace hl {
namespace {

std::string stored_or(const Json& input, const char* key, const Json& current) {
    const Json* given = string_member(input, key);
    return given ? given->get<std::string>() : current[key].get<std::string>();
}

}  // namespace

Json save_runtime_settings(Engine& engine, const std::filesystem::path& codex_home, const Json& input) {
    Json current = load_runtime_settings(engine, codex_home);
    const Json& fields = input.is_object() ? input : Json::object();

    std::string command = stored_or(fields, "codexCommand", current);
    if (command.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        throw AppError::message("Codex launch target contains unsupported characters");
    // A target the settings view could never load again is refused here, before anything is written.
    std::string effective(trim_unicode(command));
    if (effective.empty() || ascii_lower(effective) == "codex") effective = kDefaultCodexCommand;
    (void)parse_launch_target(effective);

    std::string workdir = stored_or(fields, "codexWorkdir", current);
    std::string mode = stored_or(fields, "conversationMode", current);
    if (mode != "shared" && mode != "perProfile")
        throw AppError::message("conversation mode must be shared or perProfile");
    std::string alias = validate_provider_id(stored_or(fields, "conversationProviderAlias", current));

    Json stored = {{"codexCommand", command},
                   {"codexWorkdir", workdir},
                   {"conversationMode", mode},
                   {"conversationProviderAlias", alias}};
    Json state = read_json_strict(engine.paths.state_path, Json::object());
    if (!state.is_object()) state = Json::object();
    if (!state.contains("runtimeSettings") || !state["runtimeSettings"].is_object())
        state["runtimeSettings"] = Json::object();
    state["runtimeSettings"][path_text(codex_home)] = stored;
    write_json_atomic(engine.paths.state_path, state);

    stored["configDir"] = path_text(codex_home);
    return stored;
}

}  // namespace hl
