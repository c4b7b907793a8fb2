/*
 * Keeps a JSON note beside the database while it is found empty. note_empty_database writes the
 * note with the time. empty_database_problem turns the note into a diagnostic only while no
 * provider row exists. forget_empty_database_note_when_refilled deletes the note once a provider
 * row exists.
 */
#include "storage/empty_database.h"

#include <fmt/core.h>

#include "platform/clock.h"
#include "platform/directory_listing.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/provider_table.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace {

std::filesystem::path note_path(const AppPaths& paths) { return paths.data_dir / "empty-database.json"; }

bool library_holds_a_provider(const AppPaths& paths) {
    SQLite::Database db = open_app_db(paths);
    return any_provider_row(db);
}

}  // namespace

void note_empty_database(const AppPaths& paths) { write_json_atomic(note_path(paths), Json{{"foundAt", now_rfc3339()}}); }

std::optional<std::string> empty_database_problem(const AppPaths& paths) {
    const Json note = read_json_or_default(note_path(paths), Json());
    // The default is a null Json, which is not an object, so a note that is not read as an object
    // reports nothing.
    if (!note.is_object()) return std::nullopt;
    try {
        if (library_holds_a_provider(paths)) return std::nullopt;
    } catch (const AppError&) {
        // The database's own check says what is wrong with it.
        return std::nullopt;
    }
    const std::filesystem::path copies = paths.backups_dir / "database";
    std::size_t count = 0;
    // Only entries with the .sqlite extension of the snapshot copies are counted; anything else in
    // the folder is ignored.
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(copies))
        count += entry.path.extension() == ".sqlite" ? 1 : 0;
    const std::string where =
        count == 0 ? fmt::format("no copy of it is in {}", path_text(copies))
                   : fmt::format("the copies Harborlite took of it before imports are in {} ({} there): to bring one back, "
                                 "close Harborlite and copy it over {}",
                                 path_text(copies), count, path_text(paths.db_path));
    return fmt::format("the program database {} held nothing when Harborlite started ({}), so the provider library is empty; {}",
                       path_text(paths.db_path), text_key(note, "foundAt"), where);
}

void forget_empty_database_note_when_refilled(const AppPaths& paths) {
    // The database is opened only while the note exists; errors from this check propagate, unlike
    // in empty_database_problem.
    if (!exists_at(note_path(paths)) || !library_holds_a_provider(paths)) return;
    remove_file_if_exists(note_path(paths));
}

}  // namespace hl
