#include "prompts/instruction_file.h"

#include <functional>
#include <system_error>

#include "backups/config_change_intent.h"
#include "backups/create_backup.h"
#include "providers/codex_state.h"
#include "providers/provider_switch_config.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "platform/system_paths.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"
#include "providers/config_toml.h"

namespace hl {
namespace {

constexpr std::string_view kInstructionKey = "model_instructions_file";

std::optional<fs::path> canonical_or_none(const fs::path& path) { return platform::final_path(path); }

fs::path resolve_against_home(const fs::path& codex_home, const std::string& value) {
    fs::path path(value);
    return path.is_absolute() ? path : codex_home / path;
}

// Only a file the program itself writes as an instruction file, directly in the Codex home, is ever
// deleted: the key may name any file of a hand-edited config.toml (config.toml, auth.json, ...).
bool is_own_instruction_file(const fs::path& codex_home, const fs::path& path) {
    std::string name = path.filename().string();
    if (name != kSavedPromptFileName && name != kTemplateFileName) return false;
    return path.has_parent_path() && is_same_path(path.parent_path(), codex_home);
}

// The record of a change that gives config.toml `edit`'s text and leaves auth.json as it is.
ConfigChange config_change(std::string operation, const fs::path& codex_home, const std::string& snapshot_id,
                           const ConfigOnlyChange& edit) {
    return {std::move(operation), codex_home, snapshot_id, pair_digests_of(edit.read.config, edit.read.auth),
            pair_digests_of(edit.safe.pair.config, edit.safe.pair.auth)};
}

}  // namespace

bool is_same_path(const fs::path& left, const fs::path& right) {
    auto a = canonical_or_none(left);
    auto b = canonical_or_none(right);
    if (a && b) return *a == *b;
    return !a && !b;
}

std::optional<fs::path> read_model_instructions_file(const fs::path& codex_home) {
    std::string text;
    try {
        text = read_file_utf8(codex_home / "config.toml");
    } catch (const AppError&) {
        return std::nullopt;
    }
    auto value = toml_string_value(text, kInstructionKey);
    if (!value) return std::nullopt;
    fs::path path = resolve_against_home(codex_home, *value);
    if (!is_regular_file_at(path)) return std::nullopt;
    return path;
}

namespace {

// A change recorded first, so that a crash or a failure between its files is undone from the snapshot,
// file by file. What follows once it stands (backups a disk error kept over the limit, reading the
// answer) fails as "the instruction change is complete, but ...".
CodexState apply_instruction_change(const AppPaths& paths, const ConfigChange& change, const BackupRecord& snapshot,
                                    const ConfigOnlyChange& edit, const std::function<void()>& write) {
    ConfigChangeIntent intent(paths, change);
    try {
        write();
    } catch (const AppError& failure) {
        throw intent.failed(failure);
    }
    intent.finish();
    try {
        if (snapshot.prune_problem) throw AppError::message(*snapshot.prune_problem);
        CodexState state = codex_state_answer(paths, change.codex_home);
        state.credential_notes = credential_notes(edit.safe);
        return state;
    } catch (const AppError& failure) {
        throw failure_after_complete_change(change.operation, failure);
    }
}

}  // namespace

CodexState write_instruction_file(const AppPaths& paths, const fs::path& codex_home, std::string_view file_name,
                                  std::string_view text) {
    const fs::path file = codex_home / file_name;
    const fs::path config_path = codex_home / "config.toml";
    toml::Document document = parse_toml_document(read_config_for_edit(config_path));
    document.set_root_string(kInstructionKey, path_text(file));
    const ConfigOnlyChange edit = config_only_change(codex_home, document.text());
    const BackupRecord snapshot = create_backup(paths, codex_home, "enable-instruction", {}, true);
    // Two files change: a crash between them is undone from the snapshot, file by file.
    ConfigChange change = config_change("enable-instruction", codex_home, snapshot.id, edit);
    change.other_files = {{std::string(file_name), file_digest_at(file), pair_digests_of(std::string(text), std::nullopt).config}};
    return apply_instruction_change(paths, change, snapshot, edit, [&] {
        write_file_atomic(file, text);
        write_codex_pair(codex_home, edit.read, edit.safe.pair);
    });
}

CodexState clear_instruction_file(const AppPaths& paths, const fs::path& codex_home, bool delete_file) {
    const BackupRecord snapshot = create_backup(paths, codex_home, "disable-instruction", {}, true);
    const fs::path config_path = codex_home / "config.toml";
    toml::Document document = parse_toml_document(read_config_for_edit(config_path));
    std::optional<std::string> value = document.root().string_member(kInstructionKey);
    document.remove_root(kInstructionKey, toml::Comments::Attached);
    const ConfigOnlyChange edit = config_only_change(codex_home, document.text());
    std::optional<fs::path> doomed;
    if (delete_file && value) {
        fs::path path = resolve_against_home(codex_home, *value);
        if (is_own_instruction_file(codex_home, path)) doomed = std::move(path);
    }
    // Recorded like every change of config.toml: a kill midway is settled at the next start, in this
    // Codex home, whichever one the operation was given. The file asked gone goes with the key: one
    // that can't be deleted undoes the key's removal and says why, rather than staying unsaid.
    ConfigChange change = config_change("disable-instruction", codex_home, snapshot.id, edit);
    if (doomed) change.other_files = {{path_text(doomed->filename()), file_digest_at(*doomed), std::nullopt}};
    return apply_instruction_change(paths, change, snapshot, edit, [&] {
        write_codex_pair(codex_home, edit.read, edit.safe.pair);
        if (doomed) remove_file_if_exists(*doomed);
    });
}

}  // namespace hl
