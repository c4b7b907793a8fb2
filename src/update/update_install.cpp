/*
 * Installs the release the service offers. download_and_apply_update repeats the check and refuses
 * when there is no update. install_offered_update downloads the package to a temporary name and on
 * to the offered filename in the updates directory, checks the archive, records the waiting
 * status, checks that the executable can be replaced, and starts a detached copy of the executable
 * with the apply-step arguments. Any AppError raised after the offer is recorded in the status
 * file with ok false, then rethrown.
 */
#include "update/update_install.h"

#include <string>
#include <utility>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/posix_files.h"
#include "platform/system_paths.h"
#include "platform/uuid.h"
#include "update/apply_update_step.h"
#include "update/package_download.h"
#include "update/update_check.h"
#include "update/update_leftovers.h"
#include "update/update_package_check.h"
#include "update/update_status.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl {
namespace {

// The executable to replace; only the program's own file is replaced, under its own name, and only
// when a new file can be renamed over it: the program is told to end only once its replacement can't
// be refused for want of rights.
std::filesystem::path updatable_executable(const UpdateSettings& settings) {
    std::filesystem::path executable = update_target_executable(settings);
    // Any other executable name is refused before a status is written or a process is spawned.
    if (executable.filename() != kPackagedExecutableName) throw AppError::message("当前程序不是可更新的 EXE");
    try {
        platform::check_replaceable_file(executable);
    } catch (const AppError& error) {
        throw AppError::message("无法替换当前程序 " + executable.string() + "：" + error.text());
    }
    return executable;
}

void install_offered_update(const AppPaths& paths, const HttpClient& client, const UpdateSettings& settings,
                            const Json& offer, const std::string& version) {
    // check_package_members has made filename a bare ".zip" name, so the package path stays inside
    // updates_dir.
    const std::string filename = offer.at("filename").get<std::string>();
    const std::filesystem::path package = paths.updates_dir / filename;
    // The temporary name is "." + filename + "." + id + ".download", the shape
    // tidy_updates_directory looks for, so a killed download is removed at the next start.
    download_update_package(client, settings,
                            {.url = offer.at("url").get<std::string>(),
                             .sha256 = offer.at("sha256").get<std::string>(),
                             .package_path = package,
                             .temporary_path = paths.updates_dir / ("." + filename + "." + random_uuid_v4_hex() + ".download")});
    // Checked before the waiting status is written, so a bad archive is never recorded as waiting.
    validate_update_zip(package);
    // Must precede the spawn. While this message stands, remove_packages keeps the package, and
    // record_interruption can resolve a killed step from it.
    write_update_status(paths.update_status_path, true, kUpdateWaitingForReplacement, version);

    const std::filesystem::path executable = updatable_executable(settings);
    // A process_id of zero in the settings means this process.
    const ApplyUpdateOptions apply{.process_id = settings.process_id ? settings.process_id : platform::own_process_id(),
                                   .source = package,
                                   .target_exe = executable,
                                   .status = paths.update_status_path,
                                   .version = version};
    // Started in a new session and detached, so the apply step outlives this process, which the
    // caller then ends.
    platform::spawn_detached({.program = executable,
                              .arguments = apply_update_arguments(apply),
                              .environment = platform::environment_entries(),
                              .new_session = true});
}

}  // namespace

std::string download_and_apply_update(const AppPaths& paths, const HttpClient& client, const UpdateSettings& settings,
                                      const UpdateRequest& request) {
    const Json offer = check_online_update(client, settings, request);
    // Thrown before the try, so "no update" is never written to the status file.
    if (!offer.at("hasUpdate").get<bool>()) throw AppError::message("当前已是最新版本");

    const std::string version = offer.at("version").get<std::string>();
    try {
        install_offered_update(paths, client, settings, offer, version);
    } catch (const AppError& error) {
        try {
            // A failing status write is swallowed so that the install error, not the write error,
            // is rethrown.
            write_update_status(paths.update_status_path, false, error.text(), version);
        } catch (const AppError&) {
            // The first failure is the one to report.
        }
        throw;
    }
    return version;
}

}  // namespace hl
