#include "storage/app_paths.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/system_paths.h"
#include "util/app_error.h"
#include "util/text.h"

namespace hl {
namespace {

constexpr const char* kDataDirName = "Harborlite";

void create_dirs(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw AppError::io(error.value());
}

fs::path choose_data_dir() {
    if (auto base = platform::env_non_empty("LOCALAPPDATA")) return fs::path(*base) / kDataDirName;
    if (auto base = platform::env_non_empty("XDG_DATA_HOME")) return fs::path(*base) / kDataDirName;
    if (auto home = platform::env_value("HOME")) return fs::path(*home) / ".local" / "share" / kDataDirName;
    return fs::path(kDataDirName);
}

fs::path choose_default_codex_home() {
    if (auto home = platform::env_non_empty("CODEX_HOME")) return fs::path(*home);
    if (auto profile = platform::env_value("USERPROFILE")) return fs::path(*profile) / ".codex";
    if (auto home = platform::env_value("HOME")) return fs::path(*home) / ".codex";
    return fs::path(".codex");
}

// Entries of an older "runtime" directory beside the executable that the data directory lacks are
// carried over. Nothing here may stop start-up.
void carry_over_legacy_runtime_dir(const fs::path& data_dir) {
    auto exe_dir = platform::executable_dir();
    if (!exe_dir) return;
    const fs::path source_raw = *exe_dir / "runtime";
    const fs::path target = platform::final_path(data_dir).value_or(data_dir);
    const fs::path source = platform::final_path(source_raw).value_or(source_raw);
    if (target == source) return;
    std::error_code error;
    if (!fs::is_directory(source, error)) return;
    fs::create_directories(target, error);
    if (error) return;
    // Iterated with error codes: a range-for advances with a throwing increment.
    for (fs::directory_iterator entry(source, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path destination = target / entry->path().filename();
        std::error_code exists_error;
        if (fs::exists(destination, exists_error)) continue;
        try {
            copy_legacy_runtime_dir(entry->path(), destination);
        } catch (const AppError&) {
            // A half-copied entry stays as far as it got; its name now exists, so it is not retried.
        }
    }
}

fs::path expand_codex_home_text(std::string text) {
    text = expand_environment_references(std::move(text));
    if (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\')) {
        auto home = platform::env_value("USERPROFILE");
        if (!home) home = platform::env_value("HOME");
        if (home) return fs::path(*home) / text.substr(2);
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
    create_dirs(data_dir);
    paths.backups_dir = data_dir / "backups";
    paths.updates_dir = data_dir / "updates";
    create_dirs(paths.backups_dir);
    // Backups hold copies of the user's configuration and session data.
    std::error_code error;
    fs::permissions(paths.backups_dir, fs::perms::owner_all, fs::perm_options::replace, error);
    create_dirs(paths.updates_dir);
    paths.db_path = data_dir / "zereze.db";
    paths.state_path = data_dir / "state.json";
    paths.update_status_path = paths.updates_dir / "install-status.json";
    paths.data_dir = std::move(data_dir);
    paths.default_codex_home = std::move(default_codex_home);
    return paths;
}

AppPaths resolve_app_paths() {
    fs::path data_dir = choose_data_dir();
    carry_over_legacy_runtime_dir(data_dir);
    return AppPaths::create(std::move(data_dir), choose_default_codex_home());
}

void copy_legacy_runtime_dir(const fs::path& source, const fs::path& target) {
    std::error_code error;
    const auto status = fs::symlink_status(source, error);
    if (error) throw AppError::io(error.value());
    if (fs::is_symlink(status)) return;  // links are never followed or copied
    if (!fs::is_directory(status)) {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (error) throw AppError::io(error.value());
        return;
    }
    create_dirs(target);
    for (fs::directory_iterator entry(source, error), end; !error && entry != end; entry.increment(error)) {
        copy_legacy_runtime_dir(entry->path(), target / entry->path().filename());
    }
    if (error) throw AppError::io(error.value());
}

fs::path resolve_codex_home(const AppPaths& paths, std::optional<std::string_view> config_dir) {
    fs::path home;
    std::string_view trimmed = config_dir ? trim_unicode(*config_dir) : std::string_view();
    if (!trimmed.empty()) {
        home = expand_codex_home_text(std::string(trimmed));
    } else {
        home = paths.default_codex_home;
    }
    create_dirs(home);
    return platform::final_path(home).value_or(home);
}

}  // namespace hl
