#pragma once
// A record of the program's own in the data directory that can't be read (garbage, empty, a folder or a
// link to nothing where the file belongs) is never deleted, emptied or written over: it is set aside
// under a name of its own beside it, the work it serves goes on with a new record, and the diagnostics
// name what was set aside with what to do.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

namespace fs = std::filesystem;

// Why what is at `record` can't be a record of ours, when it is there but is no regular file (links
// followed): "it is a folder", "it is a link to nothing", ...; nothing when it is a file or absent.
std::optional<std::string> record_entry_damage(const fs::path& record);

// Renames whatever is at `record` to "<stem>.unreadable-<12 hex digits><extension>" in its folder and
// gives that path; the Io error naming the record when it can't be moved (it then stays as it is).
fs::path set_aside_record(const fs::path& record);

struct SetAsideRecord {
    fs::path path;
    std::string why;  // why it can't be read; empty when it can be now
};

// The records set aside from `record`, each with why it can't be read: `read` takes a set-aside file's
// text and throws what it can't take, as the record's owner reads it.
std::vector<SetAsideRecord> set_aside_records(const fs::path& record, const std::function<void(const std::string&)>& read);

// One line for each of them, for the diagnostics: "the record of {what} could not be read ({why}) and is
// kept as {path}; {then}", `then` saying what that means and what to do.
std::vector<std::string> set_aside_record_notes(const fs::path& record, const std::function<void(const std::string&)>& read,
                                                std::string_view what, std::string_view then);

}  // namespace hl
