#pragma once
// The move of stored skill rows from the ids skills had before each folder got its own.

#include <SQLiteCpp/Database.h>

namespace hl {

// Gives each row of `managed_skills` written under a former id the id its folder has today (a migration
// step). A former id was the slug of the folder's path, so folders whose paths slug alike shared one
// row, which then mixed both. A row under its folder's former id (which may be today's id too) is
// deleted while another folder of its Codex home has that former id as well; the next registration
// writes each folder's row anew. Otherwise it moves to today's id, unless a row is already there (then
// it is deleted). A row of Quayline's import outside any skills root, under the slug of a name that is
// not its own slug, can't be checked and is deleted. Rows that no id rule of ours made stay as they are.
void rekey_stored_skills(SQLite::Database& db);

}  // namespace hl
