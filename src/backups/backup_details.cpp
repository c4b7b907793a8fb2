/*
 * Builds a file-by-file comparison of one backup against the live Codex home, and stores a
 * backup's note. backup_details walks the record's file list. For each file, file_detail reads the
 * backup copy and the live file, hashes both and builds a line preview with
 * preview_against_backup, masking auth.json's values. set_backup_note trims the note and writes
 * the record file back atomically.
 */
#include "backups/backup_details.h"

#include "backups/backup_manifest.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/secret_mask.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/hashing.h"
#include "util/utf8_lossy.h"
#include "platform/json_files.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// With the two header lines, a preview holds at most 2 + 199 + 199 = 400 lines.
constexpr std::size_t kPreviewLinesPerSide = 199;
constexpr std::size_t kMaxNoteCodePoints = 500;

// A last line without a newline still counts. The '\r' is dropped only from lines that ended in
// '\n', so CRLF files preview like LF ones, while a '\r' at the very end of the text stays.
void append_lines(std::vector<std::string>& out, std::string_view text, std::string_view prefix) {
    std::size_t taken = 0;
    std::size_t start = 0;
    while (start < text.size() && taken < kPreviewLinesPerSide) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (next != end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(std::string(prefix) + std::string(line));
        ++taken;
        start = next;
    }
}

std::string read_current_or_empty(const fs::path& path) {
    try {
        return read_file_bytes(path);
    } catch (const AppError&) {
        return {};  // missing, a directory or unreadable: compared as empty
    }
}

BackupFileDetail file_detail(const fs::path& opened_directory, const BackupRecord& record, const fs::path& codex_home,
                             const std::string& name) {
    const std::string file_name = backup_file_name_of(name);
    const std::string backup = read_backup_file(opened_directory, record, file_name);
    const fs::path current_path = codex_home / file_name;
    const std::string current = read_current_or_empty(current_path);

    // Lossy UTF-8 lets binary or invalid bytes still preview; `changed` below compares the raw
    // bytes, not these decoded texts.
    auto diff = preview_against_backup(utf8_lossy(current), utf8_lossy(backup));
    if (file_name == "auth.json") {
        // Keys and tokens never leave in clear; the headers at the top carry no values.
        for (std::size_t i = 2; i < diff.size(); ++i) {
            // The first character, the "-" or "+" marker, is kept, and only the JSON after it is
            // masked.
            diff[i] = diff[i].substr(0, 1) + mask_json_values_in_line(std::string_view(diff[i]).substr(1));
        }
    }
    std::optional<std::string> current_hash;
    // Only a regular file is hashed. A missing live file leaves current_hash empty, while its text
    // is compared as "".
    if (is_regular_file_at(current_path)) current_hash = sha256_file_hex(current_path);
    return {name, sha256_hex(backup), std::move(current_hash), current != backup, std::move(diff)};
}

// The first `limit` code points of valid UTF-8 text.
std::string cut_code_points(const std::string& text, std::size_t limit) {
    // Every byte that is not a continuation byte (10xxxxxx) starts a code point. Cutting at the
    // start of the (limit+1)th one keeps characters whole: "héllo" with limit 2 gives "hé", which
    // is 3 bytes.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == limit) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace

std::vector<std::string> preview_against_backup(std::string_view current, std::string_view backup) {
    // Equal texts give no lines, not even the headers.
    if (current == backup) return {};
    std::vector<std::string> lines = {"--- current", "+++ backup"};
    append_lines(lines, current, "-");
    append_lines(lines, backup, "+");
    return lines;
}

BackupDetails backup_details(const OpenedBackup& opened, const fs::path& codex_home) {
    BackupDetails details{{}, opened.record};
    for (const std::string& name : opened.record.files) {
        details.files.push_back(file_detail(opened.directory, opened.record, codex_home, name));
    }
    return details;
}

// The opened backup is taken by value, so its record can be changed and moved out without touching
// the caller's copy.
BackupRecord set_backup_note(OpenedBackup opened, std::string_view note) {
    opened.record.note = cut_code_points(std::string(note), kMaxNoteCodePoints);
    try {
        write_json_atomic(opened.directory / kBackupRecordFile, Json(opened.record));
    } catch (const AppError& failure) {
        // Only the flush after the record was replaced failed: the note is stored.
        if (replaced_before_failing(failure)) throw failure_after_change("note change", failure);
        // Any other failure is rethrown as it was.
        throw;
    }
    return std::move(opened.record);
}

}  // namespace hl
