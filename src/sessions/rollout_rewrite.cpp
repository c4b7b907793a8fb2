#include "sessions/rollout_rewrite.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "platform/posix_files.h"
#include "platform/regular_file.h"
#include "sessions/line_reader.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "platform/directory_listing.h"
#include "platform/files.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "platform/uuid.h"
#include "util/utf8.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// Attempts before a file that keeps changing under the rewrite is given up on.
constexpr int kAttempts = 4;
constexpr std::size_t kWriteBuffer = 64 * 1024;
// Files rewritten between two flushes of the file system: the copies of a batch wait for the flush
// with their temporary files open, so a batch bounds what a rewrite of many sessions holds at once.
constexpr std::size_t kFilesPerFlush = 512;

// Only these lines can hold a provider key: the key's name, or an escape that might spell it.
bool may_name_provider(std::string_view line) {
    if (line.find("\\u") != std::string_view::npos) return true;
    // Both names in one pass over the line: a long line is read from memory once per search.
    for (std::size_t at = line.find("model"); at != std::string_view::npos; at = line.find("model", at + 1)) {
        const std::string_view rest = line.substr(at + 5);
        if (rest.starts_with("_provider") || rest.starts_with("Provider")) return true;
    }
    return false;
}

std::string uuid_digits() {
    std::string digits = random_uuid_v4();
    std::erase(digits, '-');
    return digits;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) (void)remove_guarded_file(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

enum class Outcome { Unchanged, Replaced, ChangedMeanwhile };

// A rewritten copy beside the file, complete and closed, the file's identity when it was read, and
// the hash of the copy's bytes.
struct PreparedCopy {
    const fs::path* path;  // the caller's, which outlives the copy
    platform::FileIdentity identity;
    std::unique_ptr<TemporaryFile> temporary;
    std::string sha256;
};

// Buffers kept across the files of one call, so that a long line's memory is paid for once.
struct Scratch {
    std::string lines;
    std::string pending;
};

bool needs_rewrite(const fs::path& path, std::string_view target, Scratch& scratch) {
    const std::optional<platform::OpenedFile> opened = platform::open_regular_file(path);
    if (!opened) return false;
    LineReader reader(opened->fd, scratch.lines);
    while (const auto read = reader.next()) {
        const std::string_view line = without_carriage_return(*read);
        if (!is_valid_utf8(line) || rewrite_rollout_line(line, target)) return true;
    }
    return false;
}

// Writes the rewritten copy; nothing when no line changes. `flush` puts the copy on the disk now,
// else the caller flushes many copies at once.
std::optional<PreparedCopy> prepare_copy(const fs::path& path, std::string_view target, bool flush,
                                         Scratch& scratch) {
    // Reading first keeps an unaffected file from being copied out to a temporary file at all; the
    // check stops at the first line to change, which is most often a session's first line.
    if (!needs_rewrite(path, target, scratch)) return std::nullopt;
    std::optional<platform::OpenedFile> opened = platform::open_regular_file(path);
    if (!opened) return std::nullopt;

    auto temporary = std::make_unique<TemporaryFile>(path.parent_path() /
                                                     rollout_temporary_name(path.filename().native(), uuid_digits()));
    platform::FileDescriptor out = platform::create_new_file(temporary->path(), 0600);

    LineReader reader(opened->fd, scratch.lines);
    std::string& pending = scratch.pending;
    pending.clear();
    // Hashed as it is written: what the rewrite left is told apart from what Codex wrote since without
    // reading the file again.
    Sha256 hasher;
    const auto emit = [&](std::string_view bytes) {
        hasher.update(bytes);
        platform::write_all(out.get(), bytes);
    };
    bool changed = false;
    while (const auto read = reader.next()) {
        const std::string_view line = without_carriage_return(*read);
        if (!is_valid_utf8(line)) throw not_utf8_error(path);
        if (auto rewritten = rewrite_rollout_line(line, target)) {
            changed = true;
            pending += *rewritten;
            // Codex's history index (thread_history_1.sqlite) holds byte offsets into the file: a line
            // that got shorter keeps its length with JSON whitespace, so every later offset stays true.
            if (rewritten->size() < line.size()) pending.append(line.size() - rewritten->size(), ' ');
        } else if (line.size() >= kWriteBuffer) {
            // A long line goes out straight from the read buffer rather than through another copy.
            emit(pending);
            pending.clear();
            emit(line);
        } else {
            pending += line;
        }
        pending += '\n';
        if (pending.size() >= kWriteBuffer) {
            emit(pending);
            pending.clear();
        }
    }
    if (!changed) return std::nullopt;

    emit(pending);
    platform::set_mode(out, opened->identity.mode & 0777);
    if (flush) platform::sync_file(out.get());
    out.close();
    return PreparedCopy{&path, opened->identity, std::move(temporary), hasher.finish_hex()};
}

// Codex may have appended to the file since it was read; those lines are not in the copy.
bool unchanged_since_read(const PreparedCopy& copy) { return platform::identity_at(*copy.path) == copy.identity; }

// `replaced` gets the hash of the bytes left and the size of the file replaced, when it is replaced.
Outcome rewrite_once(const fs::path& path, std::string_view target, const std::function<void()>& before_replace,
                     Scratch& scratch, RewrittenRollout& replaced) {
    std::optional<PreparedCopy> copy = prepare_copy(path, target, true, scratch);
    if (!copy) return Outcome::Unchanged;
    if (before_replace) before_replace();
    if (!unchanged_since_read(*copy)) return Outcome::ChangedMeanwhile;
    platform::replace_file(copy->temporary->path(), path);
    copy->temporary->keep();
    replaced = {path.native(), std::move(copy->sha256), copy->identity.size};
    return Outcome::Replaced;
}

// What was replaced, when the file was.
std::optional<RewrittenRollout> rewrite_single_file(const fs::path& path, std::string_view target,
                                                    const std::function<void()>& before_replace) {
    Scratch scratch;
    RewrittenRollout replaced;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (rewrite_once(path, target, before_replace, scratch, replaced)) {
        case Outcome::Unchanged: return std::nullopt;
        case Outcome::Replaced: return replaced;
        case Outcome::ChangedMeanwhile: break;
        }
    }
    throw AppError::message(fmt::format("rollout file kept changing while it was rewritten: {}", path_text(path)));
}

// Sets `model_provider` and `modelProvider` of an object to `target` where present with any other
// value; adds neither. Whether anything changed; a null pointer or a non-object changes nothing.
bool rewrite_model_provider_fields(Json* value, std::string_view target) {
    if (value == nullptr || !value->is_object()) return false;
    bool changed = false;
    for (const char* key : {"model_provider", "modelProvider"}) {
        Json* field = member(*value, key);
        if (field == nullptr || (field->is_string() && field->get_ref<const std::string&>() == target)) continue;
        *field = std::string(target);
        changed = true;
    }
    return changed;
}

}  // namespace

std::optional<std::string> rewrite_rollout_line(std::string_view line, std::string_view target) {
    if (!may_name_provider(line)) return std::nullopt;
    Json value;
    try {
        value = parse_json_text(line);
    } catch (const AppError&) {
        return std::nullopt;  // not JSON: copied as it is
    }
    if (!value.is_object()) return std::nullopt;
    const Json* type = member(value, "type");
    const bool session_meta = type != nullptr && *type == "session_meta";
    const bool session = type != nullptr && *type == "session";

    bool changed = false;
    if (session_meta) changed |= rewrite_model_provider_fields(member(value, "payload"), target);
    changed |= rewrite_model_provider_fields(member(value, "session"), target);
    changed |= rewrite_model_provider_fields(member(value, "session_meta"), target);
    if (session_meta || session) changed |= rewrite_model_provider_fields(&value, target);
    if (!changed) return std::nullopt;
    return json_compact(value);
}

std::vector<fs::path> rollout_files_needing_rewrite(const std::vector<fs::path>& paths, std::string_view target) {
    Scratch scratch;
    std::vector<fs::path> needing;
    for (const fs::path& path : paths) {
        if (needs_rewrite(path, target, scratch)) needing.push_back(path);
    }
    return needing;
}

bool rollout_file_needs_rewrite(const fs::path& path, std::string_view target) {
    Scratch scratch;
    return needs_rewrite(path, target, scratch);
}

bool rewrite_rollout_file(const fs::path& path, std::string_view target) {
    return rewrite_rollout_file_observed(path, target, {});
}

std::vector<fs::path> rewrite_rollout_files(std::span<const fs::path> paths, std::string_view target) {
    std::vector<RewrittenRollout> replaced;
    rewrite_rollout_files(paths, target, replaced);
    std::vector<fs::path> changed;
    changed.reserve(replaced.size());
    for (RewrittenRollout& rollout : replaced) changed.emplace_back(std::move(rollout.path));
    return changed;
}

void rewrite_rollout_files(std::span<const fs::path> paths, std::string_view target,
                           std::vector<RewrittenRollout>& replaced) {
    Scratch scratch;
    std::set<fs::path> directories;
    std::vector<PreparedCopy> copies;
    for (std::size_t begin = 0; begin < paths.size(); begin += kFilesPerFlush) {
        copies.clear();
        for (const fs::path& path : paths.subspan(begin, std::min(kFilesPerFlush, paths.size() - begin))) {
            if (auto copy = prepare_copy(path, target, false, scratch)) copies.push_back(std::move(*copy));
        }
        std::set<dev_t> flushed;
        for (const PreparedCopy& copy : copies) {
            if (flushed.insert(copy.identity.device).second) platform::sync_file_system(copy.temporary->path());
        }
        for (PreparedCopy& copy : copies) {
            if (!unchanged_since_read(copy)) {
                copy.temporary.reset();
                if (auto again = rewrite_single_file(*copy.path, target, {})) replaced.push_back(std::move(*again));
                continue;
            }
            platform::rename_file(copy.temporary->path(), *copy.path);
            copy.temporary->keep();
            directories.insert(copy.path->parent_path());
            replaced.push_back({copy.path->native(), std::move(copy.sha256), copy.identity.size});
        }
    }
    for (const fs::path& directory : directories) platform::sync_directory(directory);
}

bool rewrite_rollout_file_observed(const fs::path& path, std::string_view target,
                                   const std::function<void()>& before_replace) {
    return rewrite_single_file(path, target, before_replace).has_value();
}

std::string rollout_temporary_name(std::string_view file_name, std::string_view digits) {
    const std::size_t dot = file_name.rfind('.');
    const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? file_name : file_name.substr(0, dot);
    return fmt::format("{}.{}.tmp", stem, digits);
}

void remove_rollout_temporaries(const fs::path& rollout) {
    constexpr std::size_t kDigits = 32;
    const std::string prefix = rollout_temporary_name(rollout.filename().native(), "");
    const std::string_view suffix = ".tmp";
    const std::string_view stem = std::string_view(prefix).substr(0, prefix.size() - suffix.size());
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(rollout.parent_path())) {
        const std::string name = entry.path.filename().native();
        if (name.size() != stem.size() + kDigits + suffix.size() || !name.starts_with(stem) || !name.ends_with(suffix)) continue;
        const std::string_view digits = std::string_view(name).substr(stem.size(), kDigits);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            (void)remove_guarded_file(entry.path);
        }
    }
}

}  // namespace hl
