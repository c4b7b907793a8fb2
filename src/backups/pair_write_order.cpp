#include "backups/pair_write_order.h"

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "backups/codex_credentials.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/kept_file.h"
#include "platform/posix_files.h"
#include "util/app_error.h"
#include <fmt/core.h>
#include "util/json.h"
#include "util/json_text.h"
#include "util/path_text.h"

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
    // Each key belongs where Codex sends it beside the config.toml it is written with.
    if (pair_keeps_credentials_home(target.config, now.auth, auth_key_home(now).origin)) return {{config, auth}};
    if (pair_keeps_credentials_home(now.config, target.auth, auth_key_home(target).origin)) return {{auth, config}};
    return {{PairWrite{"auth.json", std::nullopt}, config, auth}, true};
}

// Carries out one step: the bytes written atomically (auth.json private to the user), or the regular
// file removed where a link points to it (the link stays, as when it was written through).
void apply_pair_write(const fs::path& codex_home, const PairWrite& write) {
    const fs::path path = codex_home / write.name;
    if (write.bytes) {
        write_file_atomic(path, *write.bytes, managed_file_permissions(write.name));
        return;
    }
    // Durably: the next step must not reach the disk before the file is gone.
    remove_file_durably(platform::resolve_link_target(path));
}

// Refuses the steps before the first when one would write or remove a file the user made read-only,
// as a write of it would: an order that begins by removing auth.json would otherwise go through it.
void refuse_read_only_pair_files(const fs::path& codex_home, const std::vector<PairWrite>& writes) {
    for (const PairWrite& write : writes) refuse_read_only_file(codex_home / write.name);
}

}  // namespace

std::vector<PairWrite> key_safe_pair_writes(const PairTexts& now, const PairTexts& target) {
    return pair_order(now, target).writes;
}

bool pair_writes_take_auth_away(const PairTexts& now, const PairTexts& target) {
    return pair_order(now, target).takes_auth_away;
}

namespace {

// Puts the pair back from `reached` in the order of its writes, stopping at the first failure so that it
// rests at a moment that order allows. That failure is dropped here: the failure being rolled back is
// the one to report, and the change's record settles the rest at the next start.
void roll_back_pair(const fs::path& codex_home, const PairTexts& reached, const KeptFile& old_config, const KeptFile& old_auth) {
    try {
        for (const PairWrite& write : key_safe_pair_writes(reached, {old_config.bytes, old_auth.bytes})) {
            const bool config = write.name == "config.toml";
            const KeptFile& kept = config ? old_config : old_auth;
            if (write.bytes == kept.bytes)
                put_back_file(codex_home / write.name, kept, config ? FilePermissions::KeepExisting : FilePermissions::OwnerOnly);
            else
                apply_pair_write(codex_home, write);
        }
    } catch (const AppError&) {
    }
}

void refuse_changed_since_read(const fs::path& codex_home, std::string_view name, const std::optional<std::string>& expected) {
    if (keep_file_bytes(codex_home / name) == expected) return;
    throw AppError::message(fmt::format("{} in {} was changed by another program (Codex, or an editor) while this change "
                                        "was being made: it was left as that program wrote it, and the change was not "
                                        "made. Try again",
                                        name, path_text(codex_home)));
}

}  // namespace

void write_codex_pair(const fs::path& codex_home, const PairTexts& read, const PairTexts& target) {
    // What a killed writer left beside the pair goes before the pair is written again.
    remove_stale_temporary_files(codex_home, "config.toml");
    remove_stale_temporary_files(codex_home, "auth.json");
    const KeptFile old_config = keep_file(codex_home / "config.toml");
    const KeptFile old_auth = keep_file(codex_home / "auth.json");
    refuse_changed_since_read(codex_home, "config.toml", read.config);
    refuse_changed_since_read(codex_home, "auth.json", read.auth);
    // A step that failed may have landed (only its flush failed): the rollback starts from past it.
    PairTexts reached{old_config.bytes, old_auth.bytes};
    const std::vector<PairWrite> writes = key_safe_pair_writes(reached, target);
    refuse_read_only_pair_files(codex_home, writes);
    try {
        for (const PairWrite& write : writes) {
            std::optional<std::string>& slot = write.name == "config.toml" ? reached.config : reached.auth;
            // Right before the rename: a file written since it was read is someone else's now.
            refuse_changed_since_read(codex_home, write.name, slot);
            slot = write.bytes;
            apply_pair_write(codex_home, write);
        }
        for (const PairWrite& write : writes) {
            const std::optional<std::string>& last = write.name == "config.toml" ? target.config : target.auth;
            if (keep_file_bytes(codex_home / write.name) != last)
                throw AppError::message(fmt::format("{} in {} doesn't hold what was written", write.name, path_text(codex_home)));
        }
    } catch (const AppError&) {
        roll_back_pair(codex_home, reached, old_config, old_auth);
        throw;
    }
}

}  // namespace hl
