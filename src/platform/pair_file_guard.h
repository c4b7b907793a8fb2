#pragma once
// Codex's config.toml and auth.json have one writer (backups/pair_write_order.h), which keeps each
// credential at its host and never replaces another program's write. This guard keeps that rule in the
// running program: in test and debug builds the file-call table refuses (EPERM) any write, rename or
// removal of a Codex home's config.toml or auth.json made outside that writer, and reports it (the
// report aborts unless a test takes it), so a test of any writer fails on a stray write. Release builds
// leave it out.
//
// A Codex home is any folder the program resolved as one (storage/ registers it), and a protected file
// is its config.toml or auth.json, or the far end of a link there. Files of those names elsewhere (a
// backup's copies in the data folder, a skill's own config.toml) are no Codex home's and stay free.

#include <filesystem>
#include <functional>
#include <string>

namespace hl::platform {

// Whether this build has the guard.
bool pair_file_guard_built();

// `home` (and its canonical form) is a Codex home from now on.
void register_codex_home(const std::filesystem::path& home);

// While one lives on this thread, the pair's files may be changed: only the pair's writer makes one.
class PairWriterPass {
public:
    PairWriterPass();
    ~PairWriterPass();
    PairWriterPass(const PairWriterPass&) = delete;
    PairWriterPass& operator=(const PairWriterPass&) = delete;
};

// False, after reporting it, for a change of a protected file outside the pair's writer; `call` names
// the system call for the report.
bool pair_file_change_allowed(const char* call, const char* path);

// What a refused change does besides failing with EPERM; the default prints it and aborts. Gives the
// one it replaces. For the guard's own tests.
using StrayPairWriteReport = std::function<void(const std::string&)>;
StrayPairWriteReport set_stray_pair_write_report(StrayPairWriteReport report);

}  // namespace hl::platform
