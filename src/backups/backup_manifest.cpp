/*
 * Computes and stores a digest over a fixed set of a backup record's members, and reads integer
 * and array members of a record defensively. Both digest functions hash the same canonical object
 * built from kSealedMembers, so a record sealed by seal_backup_manifest gives the same value from
 * backup_manifest_digest.
 */
#include "backups/backup_manifest.h"

#include <cstdint>
#include <limits>

#include "util/json_text.h"

namespace hl {
namespace {


// The digest covers exactly these eleven members. "manifestDigest" and "note" are outside it, so
// editing a note leaves the digest unchanged, and adding a name here changes every existing
// digest.
constexpr std::array<std::string_view, 11> kSealedMembers = {
    "manifestVersion", "id",           "createdAt",       "reason",         "configDir", "files",
    "externalFiles",   "externalMissing", "encryptedFiles", "fileHashes", "managedBy"};

}  // namespace

std::string backup_manifest_digest(const Json& record) {
    Json sealed = Json::object();
    for (const std::string_view key : kSealedMembers) {
        // A missing member hashes as null, matching seal's default, and a non-object record hashes
        // as all nulls.
        Json value = nullptr;
        if (record.is_object()) {
            if (const auto found = record.find(key); found != record.end()) value = *found;
        }
        sealed[std::string(key)] = std::move(value);
    }
    // The object's members are ordered by key already: its compact text is the canonical form.
    return json_compact_sha256(sealed);
}

void seal_backup_manifest(Json& record) {
    // The sealed members move into the object that is hashed and back again.
    Json sealed = Json::object();
    for (const std::string_view key : kSealedMembers) {
        const auto found = record.find(key);
        // Members are moved rather than copied, and a missing one becomes null, as in
        // backup_manifest_digest.
        sealed[std::string(key)] = found != record.end() ? std::move(*found) : Json();
    }
    std::string digest = json_compact_sha256(sealed);
    for (const std::string_view key : kSealedMembers) {
        const auto found = record.find(key);
        // Only members that existed are moved back, so sealing adds no null members to the record.
        if (found != record.end()) *found = std::move(sealed[std::string(key)]);
    }
    record["manifestDigest"] = std::move(digest);
}

std::optional<long long> json_int64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // An unsigned value above LLONG_MAX gives nothing rather than wrapping negative; floats
        // and non-numbers give nothing too.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(number);
    }
    if (value.is_number_integer()) return value.get<long long>();
    return std::nullopt;
}

const Json& record_array(const Json& record, std::string_view key) {
    // A shared static empty array lets a reference be returned for a missing or non-array member,
    // or for a non-object record.
    static const Json empty = Json::array();
    if (!record.is_object()) return empty;
    const auto found = record.find(key);
    return found != record.end() && found->is_array() ? *found : empty;
}

}  // namespace hl
