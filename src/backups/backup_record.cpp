#include "backups/backup_record.h"

#include <array>
#include <string_view>

#include "util/hashing.h"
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

enum class Members { Sealed, Manifest };

// Writes JSON token by token to `take`, compact or in the pretty form of json_pretty (two-space
// indentation, an empty array or object as "[]" or "{}"), so that the text is made without a tree.
template <class Take>
class JsonPieces {
public:
    JsonPieces(Take& take, bool pretty) : take_(take), pretty_(pretty) {}

    void open(std::string_view bracket) {
        take_(bracket);
        empty_.push_back(true);
    }
    void close(std::string_view bracket) {
        const bool empty = empty_.back();
        empty_.pop_back();
        if (pretty_ && !empty) line_break();
        take_(bracket);
    }
    // Before each element of an array, and before each key of an object.
    void element() {
        const bool first = empty_.back();
        empty_.back() = false;
        if (!first) take_(",");
        if (pretty_) line_break();
    }
    void key(std::string_view name) {
        element();
        take_(json_compact(Json(name)));
        take_(pretty_ ? ": " : ":");
    }
    void value(const Json& scalar) { take_(json_compact(scalar)); }

private:
    void line_break() {
        take_("\n");
        for (std::size_t i = 0; i < empty_.size(); ++i) take_("  ");
    }

    Take& take_;
    const bool pretty_;
    std::vector<bool> empty_;  // one per open array or object: whether it has no element yet
};

// Hands `take` the text of the record, member by member in the sorted key order and element by
// element: a sync's record lists thousands of files, and a JSON tree of them and its text would each
// hold them again. Members::Sealed gives the eleven sealed members (an absent one as null) in the
// compact text backup_manifest_digest hashes; Members::Manifest the members to_json gives, in the
// pretty form of the program's JSON files.
template <class Take>
void record_pieces(const BackupRecord& record, Members members, Take take) {
    const bool sealed = members == Members::Sealed;
    JsonPieces<Take> out(take, !sealed);
    const auto text = [&](const std::string& value) { out.value(Json(value)); };
    const auto texts = [&](const std::vector<std::string>& values) {
        out.open("[");
        for (const std::string& value : values) {
            out.element();
            text(value);
        }
        out.close("]");
    };
    out.open("{");
    if (record.config_dir || sealed) {
        out.key("configDir");
        out.value(record.config_dir ? Json(*record.config_dir) : Json());
    }
    out.key("createdAt");
    text(record.created_at);
    out.key("encryptedFiles");
    texts(record.encrypted_files);
    out.key("externalFiles");
    out.open("[");
    for (const ExternalCopy& copy : record.external_files) {
        out.element();
        out.open("{");
        out.key("backup");
        text(copy.backup);
        out.key("source");
        text(copy.source);
        out.close("}");
    }
    out.close("]");
    out.key("externalMissing");
    texts(record.external_missing);
    out.key("fileHashes");
    out.open("{");
    for (const auto& [file, hash] : record.file_hashes) {
        out.key(file);
        text(hash);
    }
    out.close("}");
    out.key("files");
    texts(record.files);
    out.key("id");
    text(record.id);
    out.key("managedBy");
    text(record.managed_by);
    if (!sealed && !record.manifest_digest.empty()) {
        out.key("manifestDigest");
        text(record.manifest_digest);
    }
    if (record.manifest_version || sealed) {
        out.key("manifestVersion");
        out.value(record.manifest_version ? Json(*record.manifest_version) : Json());
    }
    if (!sealed) {
        out.key("note");
        text(record.note);
    }
    out.key("reason");
    text(record.reason);
    out.close("}");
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
    if (record.unreadable) json["unreadable"] = *record.unreadable;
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

std::string sealed_backup_manifest(BackupRecord& record) {
    Sha256 hash;
    record_pieces(record, Members::Sealed, [&](std::string_view piece) { hash.update(piece); });
    record.manifest_digest = hash.finish_hex();
    record.seal_holds = true;
    // Measured first: a text that doubled as it grew would hold up to three times its size at once.
    std::size_t size = 1;
    record_pieces(record, Members::Manifest, [&](std::string_view piece) { size += piece.size(); });
    std::string text;
    text.reserve(size);
    record_pieces(record, Members::Manifest, [&](std::string_view piece) { text.append(piece); });
    text += "\n";
    return text;
}

}  // namespace hl
