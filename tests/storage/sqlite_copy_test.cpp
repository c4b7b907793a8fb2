#include "storage/sqlite_copy.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using CopySqliteDatabase = CodexHomeTest;

TEST_F(CopySqliteDatabase, WritesIntoALiveDatabaseInPlace) {
    const fs::path live = root_ / "state.db";
    const fs::path saved = root_ / "saved.db";
    make_database(saved, "a");
    // Codex holds its database open in WAL mode while the program writes the saved state back.
    SQLite::Database codex(live.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    codex.exec("PRAGMA journal_mode=WAL; CREATE TABLE threads (id TEXT); INSERT INTO threads VALUES ('changed');");
    const ino_t before = inode_of(live);

    copy_sqlite_database(saved, live);

    EXPECT_EQ(inode_of(live), before) << "the live database was replaced by another file";
    EXPECT_EQ(codex.execAndGet("SELECT group_concat(id) FROM threads").getString(), "a")
        << "the open connection does not see the restored rows";
    codex.exec("INSERT INTO threads VALUES ('b')");
    EXPECT_EQ(database_rows(live), "a,b");
}

TEST_F(CopySqliteDatabase, CreatesOrReplacesWhatIsNotAUsableDatabase) {
    const fs::path saved = root_ / "saved.db";
    make_database(saved, "x");
    const fs::path fresh = root_ / "fresh.db";
    const fs::path text = root_ / "text.db";
    write_file(text, "not a database, just some text that is long enough");
    // Starts like a database, but its header page is damaged: SQLite refuses it as a database.
    const fs::path damaged = root_ / "damaged.db";
    write_file(damaged, std::string("SQLite format 3\0", 16) + std::string(100, 'x'));
    for (const fs::path& target : {fresh, text, damaged}) {
        copy_sqlite_database(saved, target);
        EXPECT_EQ(database_rows(target), "x") << target;
    }
}

TEST_F(CopySqliteDatabase, FailsOnADirectoryAtEitherEnd) {
    fs::create_directories(root_ / "dir.db");
    EXPECT_THROW(copy_sqlite_database(root_ / "dir.db", root_ / "out.db"), AppError);
    const fs::path saved = root_ / "saved.db";
    make_database(saved, "x");
    EXPECT_THROW(copy_sqlite_database(saved, root_ / "dir.db"), AppError);
}

}  // namespace
}  // namespace hl::test
