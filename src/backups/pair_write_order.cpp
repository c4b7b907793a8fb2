#include "backups/pair_write_order.h"

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "util/app_error.h"
#include "util/json.h"
#include "util/json_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

struct Order {
    std::vector<PairWrite> writes;
    bool takes_auth_away = false;
};

Order pair_order(const PairTexts& now, const PairTexts& target) {
    const PairWrite config{"config.toml", target.config};
    const PairWrite auth{"auth.json", target.auth};
    const bool config_changes = now.config != target.config;
    const bool auth_changes = now.auth != target.auth;
    if (!config_changes || !auth_changes) {
        Order order;
        if (config_changes) order.writes.push_back(config);
        if (auth_changes) order.writes.push_back(auth);
        return order;
    }
    // Each key was written for the host of the config.toml beside it.
    if (credentials_stay_home(target.config, now.auth, api_key_origin(now.config.value_or("")))) return {{config, auth}};
    if (credentials_stay_home(now.config, target.auth, api_key_origin(target.config.value_or("")))) return {{auth, config}};
    return {{PairWrite{"auth.json", std::nullopt}, config, auth}, true};
}

}  // namespace

bool credentials_stay_home(const std::optional<std::string>& config, const std::optional<std::string>& auth,
                           const std::optional<std::string>& key_home) {
    if (!auth) return true;
    Json parsed;
    try {
        parsed = parse_json_text(*auth);
    } catch (const AppError&) {
        return true;  // Codex can't read it either
    }
    if (!parsed.is_object()) return true;
    const std::optional<std::string> sent_to = api_key_origin(config.value_or(""));
    if (api_key_in_auth(*auth)) return sent_to && key_home && same_origin(*sent_to, *key_home);
    const auto tokens = parsed.find("tokens");
    if (tokens != parsed.end() && !tokens->is_null()) return sent_to && same_origin(*sent_to, kCodexBuiltinOpenAiUrl);
    return true;
}

std::vector<PairWrite> key_safe_pair_writes(const PairTexts& now, const PairTexts& target) {
    return pair_order(now, target).writes;
}

bool pair_writes_take_auth_away(const PairTexts& now, const PairTexts& target) {
    return pair_order(now, target).takes_auth_away;
}

void apply_pair_write(const fs::path& codex_home, const PairWrite& write) {
    const fs::path path = codex_home / write.name;
    if (write.bytes) {
        write_file_atomic(path, *write.bytes, managed_file_permissions(write.name));
        return;
    }
    // Durably: the next step must not reach the disk before the file is gone.
    remove_file_durably(platform::resolve_link_target(path));
}

void refuse_read_only_pair_files(const fs::path& codex_home, const std::vector<PairWrite>& writes) {
    for (const PairWrite& write : writes) refuse_read_only_file(codex_home / write.name);
}

void apply_pair_writes(const fs::path& codex_home, const std::vector<PairWrite>& writes) {
    refuse_read_only_pair_files(codex_home, writes);
    for (const PairWrite& write : writes) apply_pair_write(codex_home, write);
}

}  // namespace hl
