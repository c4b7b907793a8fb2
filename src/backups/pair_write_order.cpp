#include "backups/pair_write_order.h"

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "backups/codex_credentials.h"
#include "platform/compared_change.h"
#include "platform/durable_files.h"
#include "platform/pair_file_guard.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "util/app_error.h"
#include <fmt/core.h>

#include <span>
#include <utility>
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

// Carries out one step where the file holds one of `ours`: the bytes written atomically (auth.json
// private to the user), or the regular file removed where a link points to it (the link stays, as
// when it was written through).
ComparedChange apply_pair_write(const fs::path& codex_home, const PairWrite& write, const std::vector<std::optional<std::string>>& ours) {
    return change_file_if_ours(codex_home / write.name, write.bytes, ours, managed_file_permissions(write.name));
}

std::optional<std::string>& slot_of(PairTexts& texts, std::string_view name) { return name == "config.toml" ? texts.config : texts.auth; }
const std::optional<std::string>& slot_of(const PairTexts& texts, std::string_view name) {
    return name == "config.toml" ? texts.config : texts.auth;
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

// What a rollback left: nothing when the pair is back as it was read.
struct RollBack {
    std::string note;  // "; ..." for the answer
    bool other_write = false;  // a file another program wrote since the change did is left as it wrote it
};

// Puts the pair back from `reached` to `read` in the order of its writes, each file only where it holds
// what one of the change's `attempted` steps left there (or already what was read), stopping at the
// first file it can't put back so that it rests at a moment that order allows. A failure of its own is
// the change record's to settle at the next start: the failure being rolled back is the one to report.
RollBack roll_back_pair(const fs::path& codex_home, const PairTexts& reached, const PairTexts& read,
                        std::span<const PairWrite> attempted) {
    try {
        for (const PairWrite& write : key_safe_pair_writes(reached, read)) {
            std::vector<std::optional<std::string>> ours{slot_of(read, write.name)};
            for (const PairWrite& step : attempted)
                if (step.name == write.name) ours.push_back(step.bytes);
            if (apply_pair_write(codex_home, write, ours) == ComparedChange::Made) continue;
            return {fmt::format("; {} was written by another program too since this change wrote it, and is left as that "
                                "program wrote it",
                                write.name),
                    true};
        }
    } catch (const AppError& failure) {
        return {fmt::format("; what it had written could not all be put back yet ({})", failure.text())};
    }
    return {};
}

AppError changed_by_another_program(const fs::path& codex_home, std::string_view name, std::string_view outcome) {
    return AppError::message(fmt::format("{} in {} was changed by another program (Codex, or an editor) while this change was "
                                         "being made: what that program wrote is in the file, {}. Try again",
                                         name, path_text(codex_home), outcome));
}

void refuse_changed_since_read(const fs::path& codex_home, std::string_view name, const std::optional<std::string>& expected) {
    if (keep_file_bytes(codex_home / name) == expected) return;
    throw changed_by_another_program(codex_home, name, "and the change was not made");
}

}  // namespace

void write_codex_pair(const fs::path& codex_home, const PairTexts& read, const PairTexts& target) {
    const platform::PairWriterPass pass;
    // What a killed writer left beside the pair goes before the pair is written again.
    remove_stale_temporary_files(codex_home, "config.toml");
    remove_stale_temporary_files(codex_home, "auth.json");
    // Nothing is written when a file has changed already; the compare that counts is at each rename.
    refuse_changed_since_read(codex_home, "config.toml", read.config);
    refuse_changed_since_read(codex_home, "auth.json", read.auth);
    PairTexts reached = read;
    const std::vector<PairWrite> writes = key_safe_pair_writes(read, target);
    refuse_read_only_pair_files(codex_home, writes);
    std::optional<std::string_view> kept_other_write;
    std::size_t written = 0;
    // The steps tried so far: the rollback takes what any of them left as its own.
    std::size_t attempted = 0;
    try {
        for (const PairWrite& write : writes) {
            std::optional<std::string>& slot = slot_of(reached, write.name);
            // A step that failed may have landed (only its flush failed): the rollback starts from past it,
            // and takes a file that holds what was read as its own too.
            const std::optional<std::string> expected = std::exchange(slot, write.bytes);
            attempted = written + 1;
            if (apply_pair_write(codex_home, write, {expected}) == ComparedChange::OtherWrite) {
                slot = expected;
                kept_other_write = write.name;
                break;
            }
            ++written;
        }
        for (const PairWrite& write : kept_other_write ? std::vector<PairWrite>{} : writes) {
            if (keep_file_bytes(codex_home / write.name) != slot_of(target, write.name))
                throw AppError::message(fmt::format("{} in {} doesn't hold what was written", write.name, path_text(codex_home)));
        }
    } catch (const AppError& failure) {
        const RollBack undone = roll_back_pair(codex_home, reached, read, std::span(writes).first(attempted));
        if (!undone.other_write) throw;
        throw AppError(failure.kind(), failure.text() + undone.note).with_cause(failure.cause());
    }
    if (!kept_other_write) return;
    const RollBack undone = roll_back_pair(codex_home, reached, read, std::span(writes).first(written));
    const std::string outcome = !undone.note.empty() ? "and the change stopped there" + undone.note
                                : written == 0       ? std::string("and the change was not made")
                                                     : std::string("and the change was not made (what it had written was put back)");
    throw changed_by_another_program(codex_home, *kept_other_write, outcome);
}

}  // namespace hl
