#include "runtime_settings/runtime_settings.h"

#include <string>
#include <system_error>

#include "storage/app_paths.h"
#include "platform/environment.h"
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
std::string default_workdir(const std::filesystem::path& codex_home) {
    for (const char* name : {"USERPROFILE", "HOME"})
        if (auto value = platform::env_value(name)) return *value;
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return path_text(error ? codex_home : current);
}

}  // namespace

void to_json(Json& json, const RuntimeSettings& settings) {
    json = Json{{"configDir", settings.config_dir},
                {"codexCommand", settings.codex_command},
                {"codexWorkdir", settings.codex_workdir},
                {"conversationMode", settings.conversation_mode},
                {"conversationProviderAlias", settings.conversation_provider_alias}};
}

RuntimeSettings load_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home) {
    const Json state = read_json_or_default(paths.state_path, Json::object());
    RuntimeSettings settings;
    settings.config_dir = path_text(codex_home);
    const Json* all = member(state, "runtimeSettings");
    const Json* stored = all ? member(*all, settings.config_dir) : nullptr;
    const Json entry = stored && stored->is_object() ? *stored : Json::object();

    settings.codex_command = launch_target(entry);
    const auto workdir = string_member(entry, "codexWorkdir");
    settings.codex_workdir = workdir && !is_blank(*workdir) ? std::string(*workdir) : default_workdir(codex_home);
    settings.conversation_mode = string_member(entry, "conversationMode") == "perProfile" ? "perProfile" : "shared";
    settings.conversation_provider_alias =
        validate_provider_id(string_member(entry, "conversationProviderAlias").value_or(kDefaultProviderAlias));
    return settings;
}

}  // namespace hl
