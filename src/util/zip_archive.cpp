/*
 * Reads ZIP archives from a caller-owned memory buffer through libzip. The constructor opens the
 * buffer read-only, and entry looks up each record by index. read_chunks opens an entry and
 * inflates it in 64 KiB pieces into a callback; read builds on it and stops early by throwing a
 * private type out of the sink. State keeps the zip_t* out of the header, and ZipFile closes each
 * opened entry on every exit path. zip_entry_failure rewrites an unpacking failure's text so that
 * it names the entry instead of the program's folder.
 */
#include "util/zip_archive.h"

#include <zip.h>

#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {
namespace {

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

// The message text belongs to the zip_error_t, so it is copied into the AppError before
// zip_error_fini releases it.
AppError zip_error_from(zip_error_t* error) {
    AppError result = AppError::zip(zip_error_strerror(error));
    zip_error_fini(error);
    return result;
}

}  // namespace

struct ZipArchive::State {
    zip_t* archive = nullptr;
};

ZipArchive::ZipArchive(std::string_view bytes) : state_(std::make_unique<State>()) {
    zip_error_t error;
    zip_error_init(&error);
    // A freep of 0 means the source never frees `bytes`; the caller keeps them alive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw zip_error_from(&error);
    state_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!state_->archive) {
        // A source that failed to open is still the caller's to free; once the open succeeds, the
        // archive owns it.
        zip_source_free(source);
        throw zip_error_from(&error);
    }
    zip_error_fini(&error);
}

ZipArchive::~ZipArchive() {
    // zip_discard closes the archive without writing anything back, which suits a read-only
    // archive.
    if (state_->archive) zip_discard(state_->archive);
}

std::uint64_t ZipArchive::entry_count() const {
    zip_int64_t count = zip_get_num_entries(state_->archive, 0);
    // A negative count signals an error and is reported as an archive with no entries.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // ZIP_FL_ENC_RAW gives the name bytes exactly as stored, without conversion.
    if (zip_stat_index(state_->archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
        return std::nullopt;
    ZipEntryInfo info;
    info.name = stat.name;
    info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    // Only a trailing separator marks a directory; the attributes are not consulted.
    info.is_directory = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(state_->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && attributes != 0)
        info.unix_mode = attributes >> 16;
    return info;
}

bool ZipArchive::can_open(std::uint64_t index) const {
    // The temporary ZipFile closes the opened entry at once; only whether it opened is kept.
    return ZipFile(zip_fopen_index(state_->archive, index, 0)) != nullptr;
}

void ZipArchive::check_can_open(std::uint64_t index) const {
    if (!ZipFile(zip_fopen_index(state_->archive, index, 0))) throw AppError::zip(zip_strerror(state_->archive));
}

ZipArchive::Read ZipArchive::read(std::uint64_t index, std::size_t limit) const {
    struct Enough {};
    Read result;
    try {
        read_chunks(index, [&](std::string_view piece) {
            // Never negative, because the sink throws as soon as the size reaches limit + 1. With
            // limit 10 and 8-byte pieces, the first piece fits whole (room 11); the second gets
            // room 3, the size reaches 11 and the read stops.
            std::size_t room = limit + 1 - result.bytes.size();
            result.bytes.append(piece.substr(0, room));
            if (result.bytes.size() > limit) {
                result.over_limit = true;
                throw Enough{};
            }
        });
    } catch (const Enough&) {
    }
    return result;
}

void ZipArchive::read_chunks(std::uint64_t index, const std::function<void(std::string_view)>& sink) const {
    ZipFile file(zip_fopen_index(state_->archive, index, 0));
    if (!file) throw AppError::zip(zip_strerror(state_->archive));
    // One 64 KiB buffer is reused for every piece; each view passed to the sink is valid only
    // during that call.
    std::string buffer(65536, '\0');
    while (true) {
        zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        // A read error is taken from the file object, not the archive, so it describes this entry.
        if (got < 0) throw AppError::zip(zip_file_strerror(file.get()));
        if (got == 0) break;
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

AppError zip_entry_failure(std::string_view entry_name, const std::filesystem::path& destination, const AppError& failure) {
    std::string reason = failure.text();
    // The folder is searched for in two spellings: as path_text gives it and as its native string.
    for (const std::string& folder : {path_text(destination), destination.string()}) {
        const std::size_t at = reason.find(folder);
        if (at == std::string::npos) continue;
        const std::size_t colon = reason.find(": ", at + folder.size());
        // Keeps what follows the first ": " after the folder. "cannot write /d/x/a.txt: Permission
        // denied" becomes "Permission denied". With no such colon the reason is emptied, and the
        // full text is used instead.
        reason = colon == std::string::npos ? std::string() : reason.substr(colon + 2);
        break;
    }
    return AppError(failure.kind(), "ZIP entry " + std::string(entry_name) + ": " + (reason.empty() ? failure.text() : reason));
}

}  // namespace hl
