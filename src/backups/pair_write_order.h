#pragma once
// Codex may read config.toml and auth.json at any moment, so the order in which they are replaced
// matters as much as what is written: the wrong way round, there is a moment when the new config.toml
// sends the old key to the new host, or the old one the new key to the old host. Every writer of the
// pair (a switch, a raw save, a restore, the rollback or undo of any of them) takes its order from here,
// and stops at its first failure, so a kill or a disk error leaves only a moment the order allows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

// The pair's bytes; nothing for a file that is (or will be) absent.
struct PairTexts {
    std::optional<std::string> config;
    std::optional<std::string> auth;
};

// One step: `bytes` into the Codex home's file `name`, or the file removed.
struct PairWrite {
    std::string_view name;
    std::optional<std::string> bytes;
};

// The steps from `now` to `target`. Between any two of them Codex sends auth.json's API key only to the
// host of the config.toml it was written beside (in `now` or in `target`) and a ChatGPT login only to
// OpenAI: config.toml first, or auth.json first, or, where neither moment between would be safe,
// auth.json taken away until config.toml is in place. A file already as `target` has no step.
std::vector<PairWrite> key_safe_pair_writes(const PairTexts& now, const PairTexts& target);

// Whether those steps take auth.json away for a moment (a change records it, so that a settle knows the
// missing file as its own).
bool pair_writes_take_auth_away(const PairTexts& now, const PairTexts& target);

// The one writer of config.toml and auth.json (the only one the file-call guard lets through): `target`
// over the pair as the writer `read` it, in the order above. A file that no longer holds what was read
// (a login Codex refreshed, a save of the user's) is never replaced, judged at the rename itself: the
// write stops at it and puts back what it had written, each file only where it still holds this
// change's bytes. The answer says which file holds the other program's write, and whether the change
// was undone. A file read back that doesn't hold what was written fails the write the same way.
void write_codex_pair(const std::filesystem::path& codex_home, const PairTexts& read, const PairTexts& target);

}  // namespace hl
