#pragma once
// The settle of a change of Codex's files that a crash left unfinished, by the digests its record holds:
// what is still the change's own is put back, what Codex or the user wrote since is kept and noted.

#include <filesystem>

namespace hl {

struct AppPaths;

// Resolves a change that a crash left unfinished: a committed (or, for a change without a database
// part, a completed) change is kept; otherwise each file that still holds exactly what the change left
// is put back from its snapshot, the pair in the order of key_safe_pair_writes, and one written since by
// Codex or the user is kept and named in the notes (interrupted_change_notes). Whichever files were
// kept, an API key in auth.json that the config.toml beside it would send to another host than the one
// it was written for is taken out, and the note says so; a ChatGPT login stays. Mutating operations call
// it first, under the operation locks. Throws when the record, the snapshot or a file can't be read or
// put back now, or the record holds nothing it can act on; the record then stays.
void settle_unfinished_change(const AppPaths& paths);

// The same, saying whether the change was found done (and so kept) before any later step failed.
void settle_recorded_change(const AppPaths& paths, bool& done);

// Removes the temporary files of interrupted writes beside the Codex home's managed files.
void remove_temporaries_beside_managed_files(const std::filesystem::path& codex_home);

}  // namespace hl
