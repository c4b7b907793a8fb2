#pragma once
// The version a Codex program reports for "--version".

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

namespace platform {
class Environment;
}

// A probe that hasn't ended by then is killed with its process group and gives no version.
inline constexpr std::chrono::seconds kVersionProbeLimit{10};

// The first version-like text ("1.2.3", "v2.0.1-beta", "1.2.3+build.7") that stands at the start of
// `text` or after a character other than an ASCII letter or digit.
std::optional<std::string> codex_version_in_output(std::string_view text);

// Runs the program with "--version" and reads standard output, a line feed, then standard error.
// Nothing when it can't be started, times out or prints no version.
std::optional<std::string> probe_codex_version(const platform::Environment& environment,
                                               const std::filesystem::path& program,
                                               std::chrono::milliseconds limit = kVersionProbeLimit);

}  // namespace hl
