#include "runtime/version_probe.h"

#include <re2/re2.h>

#include "platform/child_process.h"
#include "platform/host_environment.h"
#include "util/app_error.h"
#include "util/utf8_lossy.h"

namespace hl {

std::optional<std::string> codex_version_in_output(std::string_view text) {
    // RE2's \d is ASCII only; \p{Nd} keeps every decimal digit, as the pattern intends.
    static const RE2 kVersion(R"((?i)(?:^|[^0-9A-Za-z])v?(\p{Nd}+\.\p{Nd}+\.\p{Nd}+(?:[-+][0-9A-Za-z.-]+)?))");
    std::string version;
    if (!RE2::PartialMatch(text, kVersion, &version)) return std::nullopt;
    return version;
}

std::optional<std::string> probe_codex_version(const platform::Environment& environment,
                                               const std::filesystem::path& program,
                                               std::chrono::milliseconds limit) {
    platform::SpawnRequest request;
    request.program = program;
    request.arguments = {"--version"};
    request.environment = environment.entries();
    platform::CapturedRun run;
    try {
        run = platform::run_captured(request, limit);
    } catch (const AppError&) {
        return std::nullopt;  // a file that can't be run (no "#!", no permission) has no version
    }
    if (run.timed_out) return std::nullopt;
    return codex_version_in_output(utf8_lossy(run.output) + "\n" + utf8_lossy(run.errors));
}

}  // namespace hl
