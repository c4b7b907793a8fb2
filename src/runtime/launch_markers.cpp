#include "runtime/launch_markers.h"

#include "platform/directory_listing.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/private_directory.h"
#include "codex_daemon/codex_daemon.h"
#include "runtime/codex_places.h"
#include "runtime/codex_process_home.h"
#include "runtime/launch_watch.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_text.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// Beside the watch's files of each launch, which go with a failed launch, or with its swept marker.
constexpr std::string_view kRecordExtension = ".launch";

fs::path launches_folder(const AppPaths& paths) { return paths.data_dir / "launches"; }

fs::path record_path(const AppPaths& paths, const std::string& marker) {
    return launches_folder(paths) / (marker + std::string(kRecordExtension));
}

struct Record {
    fs::path file;
    std::string marker;
};

std::vector<Record> records(const AppPaths& paths) {
    std::vector<Record> found;
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(launches_folder(paths))) {
        if (entry.type != platform::EntryType::File || entry.path.extension().native() != kRecordExtension) continue;
        found.push_back({entry.path, entry.path.stem().native()});
    }
    return found;
}

}  // namespace

void keep_launch_marker(const AppPaths& paths, const std::string& marker, const fs::path& codex_home) {
    create_private_directories(launches_folder(paths));
    write_file_atomic(record_path(paths, marker), json_compact(Json{{"codexHome", path_text(codex_home)}}) + "\n",
                      FilePermissions::OwnerOnly);
}

void forget_launch_marker(const AppPaths& paths, const std::string& marker) {
    try {
        remove_file_if_exists(record_path(paths, marker));
    } catch (const AppError&) {
        // It names no running process: the next sweep removes it.
    }
}

std::set<std::string> kept_launch_markers(const AppPaths& paths, const fs::path& codex_home) {
    std::set<std::string> markers;
    for (const Record& record : records(paths)) {
        Json content;
        try {
            content = parse_json_text(read_file_utf8(record.file));
        } catch (const AppError&) {
            continue;
        }
        const std::string_view kept_home = text_key(content, "codexHome");
        if (!kept_home.empty() && same_codex_home(fs::path(kept_home), codex_home)) markers.insert(record.marker);
    }
    return markers;
}

void sweep_launch_markers(const AppPaths& paths, const platform::ProcessInspector& inspector) {
    const std::vector<Record> kept = records(paths);
    if (kept.empty()) return;
    std::vector<platform::ProcessInfo> table;
    try {
        table = inspector.list();
    } catch (const AppError&) {
        return;  // what can't be seen now is kept for a later sweep
    }
    std::set<std::string> carried;
    // An app-server daemon outlives the launch that started it, and the stop never takes it for a Codex
    // of that launch: it keeps no marker.
    for (const platform::ProcessInfo& info : table) {
        if (is_codex_daemon_process(info)) continue;
        if (auto marker = inspector.environment_value(info.pid, codex_places::kLaunchMarkerVariable))
            carried.insert(*marker);
    }
    for (const Record& record : kept) {
        if (carried.count(record.marker)) continue;
        forget_launch_marker(paths, record.marker);
        remove_launch_watch_files(paths, record.marker);
    }
}

}  // namespace hl
