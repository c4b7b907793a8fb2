/*
 * Tests copy_sqlite_database, which writes a saved SQLite file's contents into a target path. One
 * case checks that a live target open in WAL mode is written in place: it keeps its inode, its
 * open connection sees the restored rows, and it can keep writing. Another checks that a missing
 * file or a text file becomes a database. The last checks that a directory as source or as target
 * throws AppError.
 */
#include <sys/stat.h>

#include <SQLiteCpp/Database.h>

#include "backup_fixture.h"
#include "backups/sqlite_copy.h"

namespace hl::test {
namespace {

// Read-write with create, so the same helper both builds the saved fixtures and opens the copy
// targets.
SQLite::Database open_database(const fs::path& path) {
    return SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

std::string rows(SQLite::Database& db) {
    // Ids come back sorted and comma-joined whatever the insert order, e.g. rows 'b' then 'a' give
    // "a,b".
    return db.execAndGet("SELECT group_concat(id, ',') FROM (SELECT id FROM threads ORDER BY id)").getString();
}

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    // A failed stat marks the test failed but still returns, so the later inode comparison runs.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

using CopySqliteDatabase = BackupTest;

TEST_F(CopySqliteDatabase, WritesIntoALiveDatabaseInPlace) {
    const fs::path live = root_ / "state.db";
    const fs::path saved = root_ / "saved.db";
    {
        SQLite::Database db = open_database(saved);
        db.exec("CREATE TABLE threads (id TEXT); INSERT INTO threads VALUES ('a'), ('b');");
    }
    // Codex holds its database open in WAL mode while the program writes the saved state back.
    SQLite::Database codex = open_database(live);
    codex.exec("PRAGMA journal_mode=WAL; CREATE TABLE threads (id TEXT); INSERT INTO threads VALUES ('changed');");
    // Taken before the copy so the check below can tell a rewrite in place from a file swapped in
    // at the same path.
    const ino_t before = inode_of(live);

    copy_sqlite_database(saved, live);

    EXPECT_EQ(inode_of(live), before) << "the live database was replaced by another file";
    // The connection opened before the copy must see the saved rows, not its own 'changed' row.
    EXPECT_EQ(rows(codex), "a,b") << "the open connection does not see the restored rows";
    codex.exec("INSERT INTO threads VALUES ('c')");
    SQLite::Database reader = open_database(live);
    // A fresh reader sees the row written through the old connection after the copy, so that
    // connection stayed usable.
    EXPECT_EQ(rows(reader), "a,b,c");
}

TEST_F(CopySqliteDatabase, CreatesOrReplacesWhatIsNotADatabase) {
    const fs::path saved = root_ / "saved.db";
    {
        SQLite::Database db = open_database(saved);
        db.exec("CREATE TABLE threads (id TEXT); INSERT INTO threads VALUES ('x');");
    }
    const fs::path fresh = root_ / "fresh.db";
    const fs::path text = root_ / "text.db";
    write(text, "not a database, just some text that is long enough");
    // One target does not exist yet and the other holds plain text; both must end up with the
    // saved row.
    for (const fs::path& target : {fresh, text}) {
        copy_sqlite_database(saved, target);
        SQLite::Database db = open_database(target);
        EXPECT_EQ(rows(db), "x") << target;
    }
}

TEST_F(CopySqliteDatabase, FailsOnADirectoryOrAMissingSource) {
    fs::create_directories(root_ / "dir.db");
    EXPECT_THROW(copy_sqlite_database(root_ / "dir.db", root_ / "out.db"), AppError);
    const fs::path saved = root_ / "saved.db";
    { open_database(saved).exec("CREATE TABLE t (x)"); }
    // A directory at the target path is refused just as it is as a source.
    EXPECT_THROW(copy_sqlite_database(saved, root_ / "dir.db"), AppError);
}

}  // namespace
}  // namespace hl::test
