#include "storage/app_paths.h"
#include "storage/default_places.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "platform/durable_files.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "platform/pair_file_guard.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "platform/system_paths.h"
#include "util/app_error.h"
#include "util/path_text.h"
#include "util/text.h"

namespace hl {
namespace {

constexpr const char* kDataDirName = "Harborlite";
// An entry of the legacy folder while it is copied into the data directory.
constexpr std::string_view kCarryPrefix = ".harborlite-carry-";

// The program's own data and a Codex home it makes are the user's alone, whatever the umask.
void create_dirs(const fs::path& path) { create_private_directories(path); }

// A folder of the program's data, made where missing. Something else in its place (a file, a link to
// nothing) is named with what to do: every operation would otherwise fail on it without a path.
void create_data_folder(const fs::path& path, bool make_private) {
    try {
        create_dirs(path);
        if (!is_directory_at(path)) throw AppError::io(ENOTDIR);  // a link to nothing counts as made
        if (make_private) keep_private(path);
    } catch (const AppError& failure) {
        throw AppError(failure.kind(), fmt::format("Harborlite's data folder {} can't be used ({}); move what is there "
                                                   "aside, then start Harborlite again",
                                                   path_text(path), failure.text()));
    }
}

}  // namespace

fs::path choose_data_dir() {
    // A relative value is to be ignored, as the XDG base directory rules say: the data would otherwise
    // move with the working directory.
    for (const char* variable : {"LOCALAPPDATA", "XDG_DATA_HOME"})
        if (auto base = platform::env_non_empty(variable); base && fs::path(*base).is_absolute())
            return fs::path(*base) / kDataDirName;
    if (auto home = platform::user_home_dir()) return *home / ".local" / "share" / kDataDirName;
    throw AppError::message("the data directory has no place: neither XDG_DATA_HOME nor a home directory is known");
}

fs::path choose_default_codex_home() {
    // The Codex CLI's own rule: CODEX_HOME, else ~/.codex. A blank value is a variable left set by
    // mistake, not a directory named by spaces.
    if (auto home = platform::env_value("CODEX_HOME"); home && !is_blank(*home)) return fs::path(*home);
    if (auto home = platform::user_home_dir()) return *home / ".codex";
    throw AppError::message("the Codex home has no place: neither CODEX_HOME nor a home directory is known");
}

namespace {

// `inner` is `outer` or lies below it, component by component.
bool path_is_within(const fs::path& inner, const fs::path& outer) {
    auto inner_part = inner.begin();
    for (auto outer_part = outer.begin(); outer_part != outer.end(); ++outer_part, ++inner_part) {
        if (outer_part->empty()) continue;  // a trailing separator
        if (inner_part == inner.end() || *inner_part != *outer_part) return false;
    }
    return true;
}

}  // namespace

void carry_over_legacy_runtime_dir(const fs::path& source_raw, const fs::path& data_dir) {
    const fs::path target = platform::final_path(data_dir).value_or(data_dir);
    const fs::path source = platform::final_path(source_raw).value_or(source_raw);
    // A data directory inside the legacy folder would be copied into itself, without end. It may not
    // exist yet, so the part of it that does is resolved for the comparison.
    const std::optional<fs::path> target_resolved = platform::weakly_final_path(target);
    if (!target_resolved || path_is_within(*target_resolved, source)) return;
    if (!is_directory_at(source)) return;
    try {
        create_private_directories(target);
    } catch (const AppError&) {
        return;
    }
    // Each entry arrives whole or not at all: it is copied under a name of ours, flushed and renamed into
    // place, so a copy cut short (a kill, a full disk) is made again at the next start, never kept
    // half-done under the name the program reads.
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(target))
        if (entry.path.filename().native().starts_with(kCarryPrefix)) (void)platform::remove_tree(entry.path);
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(source)) {
        const fs::path destination = target / entry.path.filename();
        if (exists_at(destination)) continue;
        const fs::path partial = target / (std::string(kCarryPrefix) + entry.path.filename().native());
        try {
            copy_legacy_runtime_dir(entry.path, partial);
            platform::sync_file_system(partial);
            if (const std::error_code error = platform::rename_no_replace(partial, destination))
                throw AppError::io(error.value());
        } catch (const AppError&) {
            // Tried again at the next start.
        }
        (void)platform::remove_tree(partial);
    }
}

namespace {

fs::path expand_codex_home_text(std::string text) {
    text = expand_environment_references(std::move(text));
    if (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\')) {
        if (auto home = platform::user_home_dir()) return *home / text.substr(2);
    }
    return fs::path(text);
}

}  // namespace

std::string expand_environment_references(std::string text) {
    for (const auto& [name, value] : platform::environment_entries()) {
        for (const std::string& pattern : {"%" + name + "%", "${" + name + "}"}) {
            std::size_t at = 0;
            while ((at = text.find(pattern, at)) != std::string::npos) {
                text.replace(at, pattern.size(), value);
                at += value.size();  // an inserted value is not searched again for this variable
            }
        }
    }
    return text;
}

AppPaths AppPaths::create(fs::path data_dir, fs::path default_codex_home) {
    AppPaths paths;
    create_data_folder(data_dir, false);
    paths.backups_dir = data_dir / "backups";
    paths.updates_dir = data_dir / "updates";
    // Backups hold copies of the user's configuration and session data, also when an older version
    // made the folder with wider rights.
    create_data_folder(paths.backups_dir, true);
    create_data_folder(paths.updates_dir, false);
    paths.db_path = data_dir / "zereze.db";
    paths.state_path = data_dir / "state.json";
    paths.update_status_path = paths.updates_dir / "install-status.json";
    paths.data_dir = std::move(data_dir);
    paths.default_codex_home = std::move(default_codex_home);
    platform::register_codex_home(paths.default_codex_home);
    return paths;
}

AppPaths resolve_app_paths() {
    fs::path data_dir = choose_data_dir();
    if (auto exe_dir = platform::executable_dir()) carry_over_legacy_runtime_dir(*exe_dir / "runtime", data_dir);
    return AppPaths::create(std::move(data_dir), choose_default_codex_home());
}

void copy_legacy_runtime_dir(const fs::path& source, const fs::path& target) {
    const std::optional<platform::EntryType> type = platform::entry_type(source);
    if (!type) throw with_file_named(source, AppError::io(errno));
    if (type == platform::EntryType::Link) return;  // links are never followed or copied
    if (type != platform::EntryType::Directory) {
        remove_file_if_exists(target);
        platform::copy_regular_file(source, target);
        return;
    }
    create_dirs(target);
    for (const platform::DirectoryEntry& entry : platform::list_directory(source))
        copy_legacy_runtime_dir(entry.path, target / entry.path.filename());
}

fs::path codex_home_path(const AppPaths& paths, std::optional<std::string_view> config_dir) {
    // The system reads a path up to its first NUL, so such a text would name another directory than
    // the one every comparison sees.
    if (config_dir && config_dir->find('\0') != std::string_view::npos)
        throw AppError::message("configDir must not contain a NUL character");
    std::string_view trimmed = config_dir ? trim_unicode(*config_dir) : std::string_view();
    fs::path home = trimmed.empty() ? paths.default_codex_home : expand_codex_home_text(std::string(trimmed));
    // An expanded variable could bring one in, too.
    if (home.native().find('\0') != std::string::npos)
        throw AppError::message("configDir must not contain a NUL character");
    platform::register_codex_home(home);
    return platform::final_path(home).value_or(home);
}

fs::path resolve_codex_home(const AppPaths& paths, std::optional<std::string_view> config_dir) {
    const fs::path home = codex_home_path(paths, config_dir);
    create_dirs(home);
    return platform::final_path(home).value_or(home);
}

void remove_state_file_temporaries(const AppPaths& paths) {
    remove_stale_temporary_files(paths.state_path.parent_path(), paths.state_path.filename().native());
}

}  // namespace hl
