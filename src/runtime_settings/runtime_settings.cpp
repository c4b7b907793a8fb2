#include "runtime_settings/runtime_settings.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/engine.h"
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
std::string default_workdir(const std::filesystem::path& codex_home) {
    for (const char* name : {"USERPROFILE", "HOME"})
        if (const char* value = std::getenv(name)) return value;
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return path_text(error ? codex_home : current);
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
                                    : default_workdir(codex_home);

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
