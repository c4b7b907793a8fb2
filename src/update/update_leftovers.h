#pragma once
// What a killed download or apply step leaves behind, tidied at the next start.

#include <filesystem>

#include "engine/engine_settings.h"
#include "storage/app_paths.h"

namespace hl {

// The executable an update replaces: the settings' (tests) or the running program's.
std::filesystem::path update_target_executable(const UpdateSettings& settings);

// When no apply step runs (the updates directory is not locked): removes partial downloads
// (".<package>.<uuid>.download") and staging directories from the updates directory, and the apply
// step's temporary files and ".previous" copy beside the executable, and the status file's temporary
// files; a ".previous" copy is put back instead when the executable itself is missing. A status file
// still saying that the package waits for its replacement then records that the new version is
// installed, where the executable holds the program the step was placing, else that the replacement
// was interrupted. Once nothing waits, the packages (".zip") of failed or interrupted steps go.
// Failures are ignored: the next start tries again.
void tidy_update_leftovers(const AppPaths& paths, const UpdateSettings& settings);

// The status message of an apply step that ended before it recorded its outcome.
inline constexpr std::string_view kUpdateInterrupted = "更新被中断：替换程序的步骤没有完成，当前程序未被更新";

}  // namespace hl
