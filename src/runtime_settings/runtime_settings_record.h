#pragma once
// The runtime settings of one Codex home as the program uses them, and their wire form.

#include <string>

#include "util/json.h"

namespace hl {

struct RuntimeSettings {
    std::string config_dir;
    std::string codex_command;
    std::string codex_workdir;
    std::string conversation_mode;  // "shared" or "perProfile"
    std::string conversation_provider_alias;

    bool shared_conversations() const { return conversation_mode == "shared"; }
};

// {configDir, codexCommand, codexWorkdir, conversationMode, conversationProviderAlias}
void to_json(Json& json, const RuntimeSettings& settings);

}  // namespace hl
