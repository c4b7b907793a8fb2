/*
 * Checks copy_sqlite_database(source, target, busy limit) on databases made under the
 * CodexHomeTest folder root_. The tests cover writing into a database another connection holds
 * open, and creating or replacing targets that are not usable databases. They also cover staying
 * consistent while a writer keeps committing, and failing on a directory at either end.
 */
#include "storage/sqlite_copy.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "support/codex_home_fixture.h"
#include "support/patience.h"

namespace hl::test {
namespace {

using CopySqliteDatabase = CodexHomeTest;

// The production limit: a copy meeting a steady writer must still finish.
constexpr std::chrono::milliseconds kBusyLimit = StorageWaits{}.copy_busy;

// An unchanged inode shows the copy wrote into the live file rather than swapping it. The open WAL
// connection then reads "a" in place of "changed" and can go on writing.
TEST_F(CopySqliteDatabase, WritesIntoALiveDatabaseInPlace) {
    const fs::path live = root_ / "state.db";
    const fs::path saved = root_ / "saved.db";
    make_database(saved, "a");
    // Codex holds its database open in WAL mode while the program writes the saved state back.
    SQLite::Database codex(live.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    codex.exec("PRAGMA journal_mode=WAL; CREATE TABLE threads (id TEXT); INSERT INTO threads VALUES ('changed');");
    const ino_t before = inode_of(live);

    copy_sqlite_database(saved, live, kBusyLimit);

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
    // A missing file, plain text and a database with a damaged header page each end up holding the
    // saved rows.
    for (const fs::path& target : {fresh, text, damaged}) {
        copy_sqlite_database(saved, target, kBusyLimit);
        EXPECT_EQ(database_rows(target), "x") << target;
    }
}

TEST_F(CopySqliteDatabase, EndsWithAConsistentCopyWhileAnotherConnectionKeepsCommitting) {
    // Runs once in rollback-journal mode and once in WAL mode, removing the previous copy first.
    for (const bool wal : {false, true}) {
        const fs::path source = root_ / (wal ? "wal.db" : "journal.db");
        const fs::path copy = root_ / "copy.db";
        std::filesystem::remove(copy);
        SQLite::Database db(source.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (wal) db.exec("PRAGMA journal_mode=WAL");
        // Several steps' worth of pages, so that commits land between them and restart the copy.
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                "INSERT INTO t (body) SELECT randomblob(4000) FROM n;");
        std::atomic<bool> done{false};
        // The writer's connection gets a busy timeout, so it waits through locks held by the copy
        // instead of failing at once.
        std::thread writer([&] {
            SQLite::Database other(source.string(), SQLite::OPEN_READWRITE,
                                   static_cast<int>(patient(std::chrono::milliseconds(10'000)).count()));
            while (!done) {
                other.exec("INSERT INTO t (body) VALUES (randomblob(100))");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The writer is stopped and joined before the error is passed on, because a joinable
        // std::thread destroyed during unwinding calls std::terminate.
        try {
            copy_sqlite_database(source, copy, kBusyLimit);
        } catch (...) {
            done = true;
            writer.join();
            throw;
        }
        done = true;
        writer.join();

        SQLite::Database copied(copy.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copied.execAndGet("PRAGMA integrity_check").getString(), "ok") << wal;
        const long long rows = copied.execAndGet("SELECT COUNT(*) FROM t").getInt64();
        // The copy holds at least the 4000 starting rows, and no more than the source holds once
        // the writer has stopped.
        EXPECT_GE(rows, 4000) << wal;
        EXPECT_LE(rows, db.execAndGet("SELECT COUNT(*) FROM t").getInt64()) << wal;
    }
}

TEST_F(CopySqliteDatabase, FailsOnADirectoryAtEitherEnd) {
    // The directory makes the copy throw AppError whether it is the source or the target.
    fs::create_directories(root_ / "dir.db");
    EXPECT_THROW(copy_sqlite_database(root_ / "dir.db", root_ / "out.db", kBusyLimit), AppError);
    const fs::path saved = root_ / "saved.db";
    make_database(saved, "x");
    EXPECT_THROW(copy_sqlite_database(saved, root_ / "dir.db", kBusyLimit), AppError);
}

}  // namespace
}  // namespace hl::test
