/*
 * Works out which project a Codex thread belongs to, and whether one path lies under another.
 * resolve_session_project tries the thread's own `cwd` text first. Failing that,
 * working_directory_in_rollout reads the head of the rollout file and hands each parsed line to
 * project_path_from_value. The last fallback is the rollout's own folder, when that file sits in
 * the Codex home. The chosen text has its environment references expanded and is resolved to a
 * final path where that succeeds. path_lies_under compares the component lists that components()
 * builds.
 */
#include "sessions/session_project.h"

#include "platform/regular_file.h"
#include "platform/system_paths.h"
#include "sessions/line_reader.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_names.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8_lossy.h"
#include "util/utf8.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// Caps the search, so a very large rollout file costs only its first 64 lines.
constexpr int kRolloutLinesSearched = 64;

// Null and all-whitespace texts both count as absent; otherwise the trimmed copy is returned, so
// surrounding spaces never reach the path.
std::optional<std::string> non_blank(const std::string* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view trimmed = trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// At each object the three keys are tried in this order before any nested value, so
// {"payload":{"cwd":"/a"},"cwd":"/b"} gives "/b". A key holding a non-string or a blank text is
// passed over and the search goes on.
std::optional<std::string> project_path_from_value(const Json& value) {
    if (value.is_array()) {
        for (const Json& element : value) {
            if (auto found = project_path_from_value(element)) return found;
        }
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    for (const char* key : {"cwd", "project_path", "working_directory"}) {
        const Json* found = member(value, key);
        if (auto text = non_blank(found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr)) return text;
    }
    for (const auto& [key, element] : value.items()) {
        if (auto found = project_path_from_value(element)) return found;
    }
    return std::nullopt;
}

// Every failure here yields nothing rather than an error: an open that throws, an open that
// returns nothing, undecodable lines, lines that are not JSON, and read errors.
std::optional<std::string> working_directory_in_rollout(const fs::path& rollout) {
    std::optional<platform::OpenedFile> opened;
    try {
        opened = platform::open_regular_file(rollout);
    } catch (const AppError&) {
        return std::nullopt;
    }
    if (!opened) return std::nullopt;
    LineReader reader(opened->fd, 8 * 1024);
    try {
        for (int count = 0; count < kRolloutLinesSearched; ++count) {
            const auto read = reader.next();
            if (!read) break;
            const std::string_view line = without_carriage_return(*read);
            // A skipped line still counts against the 64.
            if (!is_valid_utf8(line)) continue;
            try {
                if (auto found = project_path_from_value(parse_json_text(line))) return found;
            } catch (const AppError&) {
                // a line that is not JSON is passed over
            }
        }
    } catch (const AppError&) {
        // a read error ends the search
    }
    return std::nullopt;
}

// Path components, with the empty name a trailing separator leaves passed over.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    // Iterating "/a/b/" yields "/", "a", "b" and an empty name, so dropping empty and "." entries
    // makes "/a/b/" and "/a/./b" match "/a/b"; ".." is kept as it is.
    for (const fs::path& part : path) {
        if (!part.empty() && part != ".") parts.push_back(part.native());
    }
    return parts;
}

}  // namespace

// The test is on whole components, not text: "/a/bc" is not under "/a/b". A path equal to its base
// counts as under it.
bool path_lies_under(const fs::path& path, const fs::path& base) {
    const auto inner = components(path);
    const auto outer = components(base);
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

SessionProject resolve_session_project(const std::string* cwd, const std::string* rollout_text, const fs::path& codex_home) {
    std::optional<std::string> candidate = non_blank(cwd);
    std::optional<std::string> rollout;
    // Only the blank test trims; the kept rollout path is the untrimmed text.
    if (non_blank(rollout_text)) rollout = *rollout_text;

    if (!candidate && rollout) {
        candidate = working_directory_in_rollout(*rollout);
        const fs::path rollout_path(*rollout);
        // Folder fallback only for an absolute rollout path inside the home, e.g.
        // /h/.codex/sessions/x.jsonl with home /h/.codex gives /h/.codex/sessions.
        if (!candidate && rollout_path.is_absolute() && path_lies_under(rollout_path, codex_home)) {
            const fs::path parent = rollout_path.parent_path().empty() ? codex_home : rollout_path.parent_path();
            if (!parent.empty()) candidate = parent.native();
        }
    }
    // Both fields take the same marker, so every unplaced thread lands in one group.
    if (!candidate) return {std::string(kUnsortedProject), std::string(kUnsortedProject)};

    const fs::path expanded(expand_environment_references(*candidate));
    const auto canonical = platform::final_path(expanded);
    SessionProject project;
    // The resolved path when final_path gives one; otherwise the expanded text, as lossy UTF-8.
    project.path = canonical ? path_text(*canonical) : utf8_lossy(expanded.native());
    const auto name = path_file_name(expanded);
    // The name comes from the expanded, unresolved path, so a linked folder keeps its link's name.
    // The full path is used when there is no valid UTF-8 last component.
    project.name = (name && !name->empty() && is_valid_utf8(*name)) ? *name : project.path;
    return project;
}

}  // namespace hl
