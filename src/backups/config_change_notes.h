#pragma once
// The ledger of what settles kept (interrupted-change-notes.json in the data folder): a file Codex or the
// user wrote after an interrupted change is kept and named here, until a change of that Codex home
// finishes after an answer has carried the note.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

struct AppPaths;

// The ledger's file name in the data folder.
inline constexpr std::string_view kChangeNotesName = "interrupted-change-notes.json";

// Adds a note about `codex_home`. The error when the ledger can't be read or written.
void add_interrupted_change_note(const AppPaths& paths, const std::filesystem::path& codex_home, const std::string& text);

// What settles kept that was written after an interruption, until a change of that Codex home finishes
// after an answer has carried them.
std::vector<std::string> interrupted_change_notes(const AppPaths& paths);

// The notes of `codex_home` that no answer has carried yet, now marked as carried: each is answered once.
// Call under the instance lock. Nothing when they can't be read or marked now: a later answer gives them.
std::vector<std::string> take_unanswered_change_notes(const AppPaths& paths, const std::filesystem::path& codex_home);

// A change of the home that finished supersedes what an earlier settle noted there, once an answer has
// carried it; one not answered yet stays for this change's own answer. A failure is dropped: the notes
// then stay until the next change.
void drop_answered_change_notes(const AppPaths& paths, const std::filesystem::path& codex_home);

}  // namespace hl
