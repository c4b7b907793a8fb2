/*
 * Writes rows of managed_skills through one INSERT statement with different ON CONFLICT clauses,
 * so each caller refreshes only the columns it owns. A scan updates directory, hash and enabled
 * and keeps name, description and source_path; an import updates source_path and hash and keeps
 * directory and enabled. Every operation runs inside sqlite_call. rekey_skill_rows reads every row
 * first, lets the caller choose each row's fate, and then deletes and renames in separate passes.
 */
#include "skills/skill_store.h"

#include <fmt/core.h>

#include <set>

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"

namespace hl {
namespace {

constexpr const char* kInsert =
    "INSERT INTO managed_skills (id,name,description,directory,source_path,content_hash,enabled,updated_at)"
    " VALUES (:id,:name,:description,:directory,:source_path,:content_hash,:enabled,:updated_at)";

// An absent optional is bound as SQL NULL, not as empty text.
void bind_text_or_null(SQLite::Statement& statement, const char* name, const std::optional<std::string>& text) {
    if (text)
        statement.bind(name, *text);
    else
        statement.bind(name);
}

// Runs kInsert followed by `on_conflict` for every row.
void save_skill_rows(SQLite::Database& db, const std::vector<SkillRow>& rows, std::string_view now,
                     const char* on_conflict) {
    sqlite_call([&] {
        // The statement is prepared once per batch and reset before each row's bindings.
        SQLite::Statement upsert(db, fmt::format("{}{}", kInsert, on_conflict));
        for (const SkillRow& row : rows) {
            upsert.reset();
            upsert.bind(":id", row.id);
            upsert.bind(":name", row.name);
            bind_text_or_null(upsert, ":description", row.description);
            upsert.bind(":directory", row.directory);
            bind_text_or_null(upsert, ":source_path", row.source_path);
            bind_text_or_null(upsert, ":content_hash", row.content_hash);
            upsert.bind(":enabled", row.enabled ? 1 : 0);
            // Every row of a batch gets the same timestamp.
            upsert.bind(":updated_at", std::string(now));
            upsert.exec();
        }
    });
}

}  // namespace

void save_scanned_skill_rows(SQLite::Database& db, const std::vector<SkillRow>& rows, std::string_view now) {
    // New ids are inserted with every column; on an existing id only these four columns change.
    save_skill_rows(db, rows, now,
                    " ON CONFLICT(id) DO UPDATE SET directory=excluded.directory,content_hash=excluded.content_hash,"
                    "enabled=excluded.enabled,updated_at=excluded.updated_at");
}

void save_imported_skill_rows(SQLite::Database& db, const std::vector<SkillRow>& rows, std::string_view now) {
    // An import leaves directory, enabled, name and description of an existing row as they are.
    save_skill_rows(db, rows, now,
                    " ON CONFLICT(id) DO UPDATE SET source_path=excluded.source_path,"
                    "content_hash=excluded.content_hash,updated_at=excluded.updated_at");
}

void set_skill_row_enabled(SQLite::Database& db, std::string_view id, bool enabled, std::string_view now) {
    sqlite_call([&] {
        // An id with no row changes nothing.
        SQLite::Statement update(db, "UPDATE managed_skills SET enabled=:enabled,updated_at=:updated_at WHERE id=:id");
        update.bind(":enabled", enabled ? 1 : 0);
        update.bind(":updated_at", std::string(now));
        update.bind(":id", std::string(id));
        update.exec();
    });
}

void rekey_skill_rows(SQLite::Database& db, const SkillRowKey& key_of) {
    sqlite_call([&] {
        struct Move {
            std::string id;
            std::string to;
        };
        std::vector<std::string> dropped;
        std::vector<Move> moves;
        // Holds ids already claimed: rows kept under their own id, then each move's target as that
        // move lands.
        std::set<std::string> taken;
        {
            // Ordering by id fixes the order of the moves, so when two rows map to one new id, the
            // row with the smaller old id keeps it.
            SQLite::Statement query(db, "SELECT id,directory FROM managed_skills ORDER BY id");
            while (query.executeStep()) {
                std::string id = column_text(query, 0);
                // No id means delete the row, the same id means keep it, and anything else means
                // move it.
                std::optional<std::string> to = key_of(id, column_text(query, 1));
                if (!to)
                    dropped.push_back(std::move(id));
                else if (*to == id)
                    taken.insert(std::move(id));
                else
                    moves.push_back({std::move(id), std::move(*to)});
            }
        }
        // Writes begin only after the query's scope has closed.
        SQLite::Statement drop(db, "DELETE FROM managed_skills WHERE id=:id");
        const auto delete_row = [&](const std::string& id) {
            drop.reset();
            drop.bind(":id", id);
            drop.exec();
        };
        for (const std::string& id : dropped) delete_row(id);
        // Moving rows first step aside under temporary ids, so no new id meets a row not yet moved.
        SQLite::Statement rename(db, "UPDATE managed_skills SET id=:to WHERE id=:id");
        const auto rename_row = [&](const std::string& id, const std::string& to) {
            rename.reset();
            rename.bind(":to", to);
            rename.bind(":id", id);
            rename.exec();
        };
        // Rows a→b and b→a become "prefix+0" and "prefix+1" first; then renaming them to b and a
        // meets no row still holding either id.
        for (std::size_t i = 0; i < moves.size(); ++i) rename_row(moves[i].id, "\x01" + std::to_string(i));
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const std::string parked = "\x01" + std::to_string(i);
            // A target already claimed by a kept row or an earlier move deletes the parked row
            // instead.
            if (taken.insert(moves[i].to).second)
                rename_row(parked, moves[i].to);
            else
                delete_row(parked);
        }
    });
}

}  // namespace hl
