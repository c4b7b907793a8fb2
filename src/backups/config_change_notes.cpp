/*
 * Keeps a JSON array of notes in the data folder, each holding a Codex home's path text under
 * "configDir", the note's "text", and an "answered" flag once an answer has carried it. Adding
 * reads the ledger strictly, appends and rewrites it atomically. Listing reads it leniently and
 * returns every text. Taking marks the home's unanswered notes as answered and writes them back
 * before returning them. Dropping removes the home's answered notes and deletes the file once none
 * are left. Taking and dropping swallow AppError, so those two never throw it.
 */
#include "backups/config_change_notes.h"

#include <algorithm>

#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

fs::path notes_path(const AppPaths& paths) { return paths.data_dir / kChangeNotesName; }

}  // namespace

void add_interrupted_change_note(const AppPaths& paths, const fs::path& codex_home, const std::string& text) {
    // A strict read, so a ledger that is there but can't be read fails the add rather than being
    // replaced by a one-note list.
    Json notes = read_json_strict(notes_path(paths), Json::array());
    // A ledger that parses to something other than an array is started over with this note alone.
    if (!notes.is_array()) notes = Json::array();
    notes.push_back({{"configDir", path_text(codex_home)}, {"text", text}});
    write_json_atomic(notes_path(paths), notes);
}

std::vector<std::string> interrupted_change_notes(const AppPaths& paths) {
    std::vector<std::string> texts;
    // A lenient read: a missing or unreadable ledger lists no notes.
    const Json notes = read_json_or_default(notes_path(paths), Json::array());
    if (!notes.is_array()) return texts;
    for (const Json& note : notes)
        if (auto text = string_member(note, "text")) texts.push_back(std::move(*text));
    return texts;
}

std::vector<std::string> take_unanswered_change_notes(const AppPaths& paths, const fs::path& codex_home) {
    std::vector<std::string> texts;
    try {
        if (!exists_at(notes_path(paths))) return texts;
        Json notes = read_json_strict(notes_path(paths), Json::array());
        if (!notes.is_array()) return texts;
        const std::string home = path_text(codex_home);
        for (Json& note : notes) {
            const auto text = string_member(note, "text");
            // Notes with no text, of another home, or already answered are skipped, so each note
            // is returned by one call only.
            if (!text || text_key(note, "configDir") != home || true_member(note, "answered")) continue;
            texts.push_back(*text);
            note["answered"] = true;
        }
        // The ledger is rewritten only when a note was marked; with nothing taken it stays
        // untouched.
        if (!texts.empty()) write_json_atomic(notes_path(paths), notes);
    } catch (const AppError&) {
        // Nothing is returned even when some notes were already collected, since their marks may
        // not have been written.
        return {};
    }
    return texts;
}

void drop_answered_change_notes(const AppPaths& paths, const fs::path& codex_home) {
    try {
        if (!exists_at(notes_path(paths))) return;
        Json notes = read_json_strict(notes_path(paths), Json::array());
        if (!notes.is_array()) return;
        const std::string home = path_text(codex_home);
        const auto before = notes.size();
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [&](const Json& note) { return text_key(note, "configDir") == home && true_member(note, "answered"); }),
                    notes.end());
        // No answered note of this home: the file is left as it is.
        if (notes.size() == before) return;
        // The last note gone, the file itself goes instead of staying as an empty array.
        if (notes.empty())
            remove_file_durably(notes_path(paths));
        else
            write_json_atomic(notes_path(paths), notes);
    } catch (const AppError&) {
    }
}

}  // namespace hl
