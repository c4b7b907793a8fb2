#pragma once
// The record of one backup (metadata.json): what a restore writes back, and its wire form.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace hl {

// One external file copied into the backup.
struct ExternalCopy {
    std::string backup;  // the copy, relative to the backup directory ("" when the record names none)
    std::string source;  // where it is restored to ("" when the record names none)
};

struct BackupRecord {
    std::optional<long long> manifest_version;  // absent in records older than the manifest
    std::string id;
    std::string created_at;  // RFC 3339 UTC
    std::string reason;
    std::optional<std::string> config_dir;  // the Codex home
    std::vector<std::string> files;         // managed files, as named
    std::vector<ExternalCopy> external_files;
    std::vector<std::string> external_missing;  // external paths that did not exist then
    std::vector<std::string> encrypted_files;   // managed files kept only in protected form
    std::map<std::string, std::string> file_hashes;  // relative path -> SHA-256 (lowercase hex)
    std::string managed_by;
    std::string note;
    std::string manifest_digest;
    // Whether `manifest_digest` is the digest of the sealed members as the record was read or written.
    // Decided at the door, over the stored JSON itself: a member of another type or a null must break
    // the seal, not be read past.
    bool seal_holds = false;
    // Not stored: why the record of a backup directory can't be read, when it is listed without one.
    std::optional<std::string> unreadable;
    // Not stored: why the pruning right after this backup was taken left more backups than the limit, for
    // the change that took it to say once it is made.
    std::optional<std::string> prune_problem;
};

// Whether reading a record decides `seal_holds`: that hashes its sealed members, which a listing or a
// pruning has no use for.
enum class SealCheck { Decide, Skip };

// Members of another type read as empty (or absent); `seal_holds` is decided over `json` as it is, or
// left false.
BackupRecord backup_record_from_json(const Json& json, SealCheck seal = SealCheck::Decide);
// Every member, in the program's sorted key order.
void to_json(Json& json, const BackupRecord& record);

// SHA-256 (lowercase hex) of the canonical JSON of the record's eleven sealed members; `note` and
// `manifestDigest` stay outside so a note can change without breaking the seal.
std::string backup_manifest_digest(const Json& record);

// The text of metadata.json with `manifestDigest` set, made without a JSON tree of its files; `record`
// takes the digest and counts as sealed.
std::string sealed_backup_manifest(BackupRecord& record);

}  // namespace hl
