#include "backups/backup_record.h"

#include <array>
#include <string_view>

#include "util/json_fields.h"
#include "util/json_text.h"

namespace hl {
namespace {

constexpr std::array<std::string_view, 11> kSealedMembers = {
    "manifestVersion", "id",           "createdAt",       "reason",         "configDir", "files",
    "externalFiles",   "externalMissing", "encryptedFiles", "fileHashes", "managedBy"};

// The string elements of the member when it is an array; other elements are passed over.
std::vector<std::string> string_elements(const Json& json, std::string_view key) {
    std::vector<std::string> out;
    const Json* array = member(json, key);
    if (array == nullptr || !array->is_array()) return out;
    for (const Json& element : *array) {
        if (element.is_string()) out.push_back(element.get<std::string>());
    }
    return out;
}

// Every element is kept, so that one that names nothing is refused where it is restored.
std::vector<ExternalCopy> external_copies(const Json& json) {
    std::vector<ExternalCopy> out;
    const Json* array = member(json, "externalFiles");
    if (array == nullptr || !array->is_array()) return out;
    for (const Json& element : *array) {
        out.push_back({std::string(text_key(element, "backup")), std::string(text_key(element, "source"))});
    }
    return out;
}

std::map<std::string, std::string> file_hashes(const Json& json) {
    std::map<std::string, std::string> out;
    const Json* hashes = member(json, "fileHashes");
    if (hashes == nullptr || !hashes->is_object()) return out;
    for (const auto& [key, value] : hashes->items()) out[key] = value.is_string() ? value.get<std::string>() : "";
    return out;
}

}  // namespace

BackupRecord backup_record_from_json(const Json& json, SealCheck seal) {
    BackupRecord record;
    if (const Json* version = member(json, "manifestVersion")) record.manifest_version = json_int64(*version);
    record.id = text_key(json, "id");
    record.created_at = text_key(json, "createdAt");
    record.reason = text_key(json, "reason");
    record.config_dir = string_member(json, "configDir");
    record.files = string_elements(json, "files");
    record.external_files = external_copies(json);
    record.external_missing = string_elements(json, "externalMissing");
    record.encrypted_files = string_elements(json, "encryptedFiles");
    record.file_hashes = file_hashes(json);
    record.managed_by = text_key(json, "managedBy");
    record.note = text_key(json, "note");
    record.manifest_digest = text_key(json, "manifestDigest");
    record.seal_holds = seal == SealCheck::Decide && !record.manifest_digest.empty() &&
                        record.manifest_digest == backup_manifest_digest(json);
    return record;
}

void to_json(Json& json, const BackupRecord& record) {
    Json external_files = Json::array();
    for (const ExternalCopy& copy : record.external_files) {
        external_files.push_back({{"backup", copy.backup}, {"source", copy.source}});
    }
    json = {
        {"id", record.id},
        {"createdAt", record.created_at},
        {"reason", record.reason},
        {"files", record.files},
        {"externalFiles", std::move(external_files)},
        {"externalMissing", record.external_missing},
        {"encryptedFiles", record.encrypted_files},
        {"fileHashes", record.file_hashes},
        {"managedBy", record.managed_by},
        {"note", record.note},
    };
    if (record.manifest_version) json["manifestVersion"] = *record.manifest_version;
    if (record.config_dir) json["configDir"] = *record.config_dir;
    if (!record.manifest_digest.empty()) json["manifestDigest"] = record.manifest_digest;
}

std::string backup_manifest_digest(const Json& record) {
    Json sealed = Json::object();
    for (const std::string_view key : kSealedMembers) {
        const Json* value = member(record, key);
        sealed[std::string(key)] = value != nullptr ? *value : Json();
    }
    // The object's members are ordered by key already: its compact text is the canonical form.
    return json_compact_sha256(sealed);
}

Json seal_backup_record(BackupRecord& record) {
    Json json = record;
    // The sealed members move into the object that is hashed and back again: a sync's record lists
    // thousands of files.
    Json sealed = Json::object();
    for (const std::string_view key : kSealedMembers) {
        const auto found = json.find(key);
        sealed[std::string(key)] = found != json.end() ? std::move(*found) : Json();
    }
    record.manifest_digest = json_compact_sha256(sealed);
    for (const std::string_view key : kSealedMembers) {
        const auto found = json.find(key);
        if (found != json.end()) *found = std::move(sealed[std::string(key)]);
    }
    record.seal_holds = true;
    json["manifestDigest"] = record.manifest_digest;
    return json;
}

}  // namespace hl
