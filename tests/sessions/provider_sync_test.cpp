// The session provider sync, driven through harborlite-invoke on a generated Codex home.
#include <sys/stat.h>

#include <fmt/core.h>
#include <gmock/gmock.h>

#include "lib/operation_table.h"
#include "platform/file_lock.h"
#include "sessions/session_home_fixture.h"
#include "support/app_error_assertions.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Fixture for the whole-home and selected syncs. config.toml names beta as the provider, sessions
// a and b are recorded under alpha, and c is already under beta, all in one state_5.sqlite. A
// default sync therefore has exactly two rows and two rollout files to change, and c serves as the
// control that must stay untouched.
class ProviderSyncTest : public SessionHomeTest {
protected:
    ProviderSyncTest() {
        // A sync whose arguments name no target falls back to this model_provider, which the first
        // test relies on when it calls sync() with no arguments.
        write_file(codex_home_ / "config.toml", "model = \"m\"\nmodel_provider = \"beta\"\n");
        a_ = session("a", "alpha");
        b_ = session("b", "alpha");
        c_ = session("c", "beta");
        // The database is built after the three sessions so that its rows point at the rollout
        // files they wrote.
        make_state_database(database_, {a_, b_, c_});
    }

    // The arguments default to an empty object, so the target comes from config.toml unless a test
    // passes one.
    Json sync(const Json& arguments = Json::object()) { return invoke_ok("sync_sessions_provider", arguments); }
    // The source paths of the newest snapshot's external files.
    Json snapshot_sources() {
        std::vector<fs::path> backups;
        // Each snapshot is a folder under the data directory's backups. The folder paths are
        // compared as paths, and the greatest one is taken as the newest.
        for (const auto& entry : fs::directory_iterator(home_.data_dir() / "backups")) backups.push_back(entry.path());
        Json sources = Json::array();
        // With no snapshot folder, an empty array is returned rather than dereferencing
        // max_element over an empty range.
        if (backups.empty()) return sources;
        const fs::path newest = *std::max_element(backups.begin(), backups.end());
        const Json record = parse_json_text(read_file(newest / "metadata.json"));
        // Keeps the order in which metadata.json lists the files, because the first test compares
        // that whole array exactly.
        for (const Json& entry : record.at("externalFiles")) sources.push_back(entry.at("source"));
        return sources;
    }

    // Built from the base fixture's codex_home_, which is constructed first, so the path is set
    // before the constructor body runs.
    fs::path database_ = codex_home_ / "state_5.sqlite";
    ThreadRow a_, b_, c_;
};

TEST_F(ProviderSyncTest, FullSyncThenARerunThatChangesNothing) {
    // c already holds beta, so its bytes and stamp are captured up front to prove the sync neither
    // rewrites nor touches it.
    const std::string untouched = read_file(c_.rollout_path);
    const std::string stamp_c = file_stamp(c_.rollout_path);
    const Json result = sync();  // the target comes from config.toml
    // Only a and b change, so two rows and their two files are reported. The rerun below returns
    // no codexDaemon member at all.
    EXPECT_EQ(result, (Json{{"changedDatabaseRows", 2},
                            {"changedRolloutFiles", {a_.rollout_path, b_.rollout_path}},
                            {"codexDaemon", {{"action", "notRunning"}, {"message", nullptr}}},
                            {"errors", Json::array()}}));
    EXPECT_EQ(thread_providers(database_), "a=beta,b=beta,c=beta");
    const std::string original = rollout_text("a", "alpha");
    // Only the session_meta first line is rewritten, as compact JSON with its keys in order. beta
    // is one byte shorter than alpha, so a single space before the newline keeps the line at its
    // old length. Everything after the first newline is byte for byte the original.
    EXPECT_EQ(read_file(a_.rollout_path),
              "{\"payload\":{\"cwd\":\"/work\",\"id\":\"a\",\"model_provider\":\"beta\"},"
              "\"timestamp\":\"2026-01-01T00:00:00Z\",\"type\":\"session_meta\"} \n" +
                  original.substr(original.find('\n') + 1));
    EXPECT_EQ(read_file(c_.rollout_path), untouched);
    // The sync took each thread's lock where Codex keeps it, and left no lock file (nor folder) behind.
    EXPECT_FALSE(fs::exists(codex_home_ / "thread-writer-locks"));
    EXPECT_EQ(file_stamp(c_.rollout_path), stamp_c);
    // One snapshot was taken, before anything was written.
    EXPECT_EQ(backup_count(), 1u);

    // The snapshot holds the database and only the rollout files the sync went on to change.
    EXPECT_EQ(snapshot_sources(), (Json{database_.string(), a_.rollout_path, b_.rollout_path}));

    const std::string stamp_a = file_stamp(a_.rollout_path);
    // With nothing left to change, the result is empty, neither file's stamp moves, and the backup
    // count stays at one.
    EXPECT_EQ(sync(), (Json{{"changedDatabaseRows", 0}, {"changedRolloutFiles", Json::array()}, {"errors", Json::array()}}));
    EXPECT_EQ(file_stamp(a_.rollout_path), stamp_a);
    EXPECT_EQ(file_stamp(c_.rollout_path), stamp_c);
    EXPECT_EQ(backup_count(), 1u) << "a sync that changes nothing took a backup";
}

TEST_F(ProviderSyncTest, TheLockFileHoldsTheProcessIdAndStays) {
    // The target is used verbatim. The surrounding spaces are not trimmed, as the provider list
    // below shows.
    sync({{"targetProvider", " spaced "}});
    EXPECT_EQ(thread_providers(database_), "a= spaced ,b= spaced ,c= spaced ");
    // The lock file outlives the sync and holds decimal text ending in a newline. stoi reads the
    // digits up to that newline, and the value must be positive.
    const std::string lock = read_file(codex_home_ / "provider-sync.lock");
    ASSERT_FALSE(lock.empty());
    EXPECT_EQ(lock.back(), '\n');
    EXPECT_GT(std::stoi(lock), 0);
}

TEST_F(ProviderSyncTest, SelectedSyncTouchesOnlyTheListedSessions) {
    const std::string before_b = read_file(b_.rollout_path);
    // The arguments are wrapped in an input object here. The unknown id is skipped silently, while
    // c changes because gamma differs from its beta, which gives 2 rows.
    const Json result = invoke_ok("sync_selected_sessions_provider",
                           {{"input", {{"targetProvider", "gamma"}, {"sessionIds", {"a", "c", "unknown"}}}}});
    EXPECT_EQ(result.at("changedDatabaseRows"), 2);
    EXPECT_EQ(result.at("changedRolloutFiles"), (Json{a_.rollout_path, c_.rollout_path}));
    EXPECT_EQ(thread_providers(database_), "a=gamma,b=alpha,c=gamma");
    EXPECT_EQ(read_file(b_.rollout_path), before_b);

    // No input wrapper and no ids: nothing selected, so no backup either.
    EXPECT_EQ(invoke_ok("sync_selected_sessions_provider", {{"targetProvider", "delta"}, {"sessionIds", Json::array()}}),
              (Json{{"changedDatabaseRows", 0}, {"changedRolloutFiles", Json::array()}, {"errors", Json::array()}}));
    // Ids missing, misspelt or of the wrong type are refused naming the field, before anything is written.
    const std::pair<Json, std::string> refused[] = {
        {{{"targetProvider", "delta"}}, "missing field `sessionIds`"},
        {{{"targetProvider", "delta"}, {"sessionId", {"a"}}},
         "unknown field `sessionId`, expected one of `targetProvider`, `sessionIds`, `configDir`"},
        {{{"targetProvider", "delta"}, {"sessionIds", "a"}}, "sessionIds: invalid type: string \"a\", expected a sequence of strings"},
        {{{"targetProvider", "delta"}, {"sessionIds", {"a", 7}}}, "sessionIds[1]: invalid type: integer `7`, expected a string"},
        {{{"input", {{"sessionIds", {"b"}}}}, {"configDir", "x"}}, "unknown field `configDir`, expected `input`"},
    };
    for (const auto& [arguments, error] : refused)
        EXPECT_EQ(invoke_error("sync_selected_sessions_provider", arguments), error) << arguments;
    // The rows are as the first call left them, and there is still a single backup, so every
    // refusal happens before a snapshot is taken.
    EXPECT_EQ(thread_providers(database_), "a=gamma,b=alpha,c=gamma");
    EXPECT_EQ(backup_count(), 1u);
}

TEST_F(ProviderSyncTest, ASyncWhileTheLockIsHeldFailsAtOnceWithoutABackup) {
    // Taking the exclusive lock on provider-sync.lock through a separate descriptor stands in for
    // another sync. The sync's attempt then fails at once instead of waiting.
    platform::FileDescriptor held = platform::open_or_create_read_write(codex_home_ / "provider-sync.lock");
    ASSERT_TRUE(platform::try_lock_exclusive(held));
    EXPECT_EQ(invoke_error("sync_sessions_provider", {{"targetProvider", "x"}}),
              "another provider sync is already running: " + (codex_home_ / "provider-sync.lock").string());
    // No backup, so the lock is checked before the snapshot.
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(thread_providers(database_), "a=alpha,b=alpha,c=beta");
}

TEST_F(ProviderSyncTest, AThreadARunningCodexWritesKeepsItsRowAndFile) {
    // A held lock on a.lock marks thread a as mid-turn. b.lock exists but nobody holds it, so only
    // a held lock, not the file's presence, keeps a thread from being changed.
    fs::create_directories(codex_home_ / "thread-writer-locks");
    platform::FileDescriptor turn = platform::open_or_create_read_write(codex_home_ / "thread-writer-locks" / "a.lock");
    ASSERT_TRUE(platform::try_lock_exclusive(turn));
    write_file(codex_home_ / "thread-writer-locks" / "b.lock", "");  // left behind, held by nobody
    const std::string stamp_a = file_stamp(a_.rollout_path);

    // a is skipped with an error, b changes, and c already holds beta, so one row and one file
    // change.
    Json result = sync();
    EXPECT_EQ(result.at("changedDatabaseRows"), 1);
    EXPECT_EQ(result.at("changedRolloutFiles"), Json{b_.rollout_path});
    EXPECT_THAT(result.at("errors"), ElementsAre(StartsWith("session a is open in Codex")));
    EXPECT_EQ(thread_providers(database_), "a=alpha,b=beta,c=beta");
    EXPECT_EQ(file_stamp(a_.rollout_path), stamp_a);

    // Only the live thread is left to change: a selected sync of it changes nothing and takes no backup.
    EXPECT_EQ(invoke_ok("sync_selected_sessions_provider", {{"targetProvider", "beta"}, {"sessionIds", {"a"}}})
                  .at("changedDatabaseRows"), 0);
    EXPECT_EQ(backup_count(), 1u);

    // Replacing the descriptor closes it and releases a's lock.
    turn = platform::FileDescriptor();  // the turn ends
    result = sync();
    EXPECT_EQ(result.at("changedRolloutFiles"), Json{a_.rollout_path});
    EXPECT_EQ(result.at("errors"), Json::array());
    EXPECT_EQ(thread_providers(database_), "a=beta,b=beta,c=beta");
}

TEST_F(ProviderSyncTest, AFailureInTheSecondRolloutFileRollsEverythingBack) {
    // b's rollout gains a line with an invalid UTF-8 byte, so its rewrite fails after a's file has
    // already been rewritten.
    const fs::path second = codex_home_ / "sessions" / "2026" / "rollout-b.jsonl";
    const std::string bad = rollout_text("b", "alpha") + "\xFF\n";
    write_file(second, bad);
    const std::string first = read_file(a_.rollout_path);
    const std::string message = invoke_error("sync_sessions_provider", {{"targetProvider", "x"}});
    // The file-level error is passed on behind the rollback prefix.
    EXPECT_EQ(message, "session sync failed and was rolled back: " + second.string() + ": stream did not contain valid UTF-8");
    // a's row and file are back to their original contents, and b's file is untouched.
    EXPECT_EQ(thread_providers(database_), "a=alpha,b=alpha,c=beta");
    EXPECT_EQ(read_file(a_.rollout_path), first);
    EXPECT_EQ(read_file(second), bad);
    // No temporary file is left beside the rollouts after the rollback.
    EXPECT_THAT(entries(codex_home_ / "sessions" / "2026"),
                ElementsAre("rollout-a.jsonl", "rollout-b.jsonl", "rollout-c.jsonl"));
    EXPECT_EQ(backup_count(), 1u) << "the snapshot stays for a manual restore";
}

// Threads are rewritten a lock group (256) at a time. Codex writes a turn to a thread of the first
// group once its lock is let go, and then the second group fails: the rollback puts back every other
// rollout of the first group, and keeps that one with Codex's turn and its row as the sync left it.
TEST_F(ProviderSyncTest, ARolloutCodexWroteToAfterItsBatchIsKeptByTheRollback) {
    // The fixture's three sessions and the database, along with its WAL and shared-memory files,
    // are removed so that only the 260 threads below exist.
    for (const ThreadRow* row : {&a_, &b_, &c_}) fs::remove(row->rollout_path);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database_.string() + suffix);
    std::vector<ThreadRow> rows;
    // 260 threads, t000 to t259: a first group of 256 (t000 to t255) and a second group of 4. The
    // zero-padded ids keep the text order equal to the index order.
    for (int i = 0; i < 260; ++i) rows.push_back(session(fmt::format("t{:03}", i), "alpha"));
    make_state_database(database_, rows);
    const fs::path failing = rows.back().rollout_path;
    // t259, in the second group, gets an invalid UTF-8 line, so the second group fails.
    write_file(failing, rollout_text(rows.back().id, "alpha") + "\xFF\n");
    const fs::path touched = rows[7].rollout_path;
    const fs::path last_of_first_batch = rows[255].rollout_path;
    const std::string turn = "{\"type\":\"response_item\",\"payload\":{\"text\":\"a later turn\"}}\n";

    std::string message;
    {
        // With an empty fault list nothing is made to fail. The object only has to be alive while
        // the sync runs, so that the hook below is called.
        FaultySystemCalls watching({});
        bool written = false;
        // The first group is done once its last rollout holds the target; Codex writes before the next call.
        fault_detail::before_each_call = [&](const std::string&, int) {
            // Waits until t255, the last file of the first group, holds gamma. It then appends one
            // turn to t007 exactly once, and the written flag stops any further append.
            if (written || read_file(last_of_first_batch).find("\"gamma\"") == std::string::npos) return;
            written = true;
            write_file(touched, read_file(touched) + turn);
        };
        try {
            // call is used instead of invoke_error so the AppError can be caught in process and
            // its text kept.
            call("sync_sessions_provider", {{"targetProvider", "gamma"}});
        } catch (const AppError& failure) {
            message = failure.text();
        }
        // If the hook never fired, the first group had not finished before the failure, and the
        // rest of the test would prove nothing.
        ASSERT_TRUE(written) << "the first group never finished";
    }
    EXPECT_THAT(message, StartsWith("session sync failed and was rolled back: " + failing.string()));
    EXPECT_THAT(message, ::testing::HasSubstr("rollout file changed after the sync failed; kept as it is: " + touched.string()));
    const std::string kept = read_file(touched);
    // t007 keeps both Codex's appended turn and the gamma the sync wrote.
    EXPECT_TRUE(kept.ends_with(turn));
    EXPECT_NE(kept.find("\"gamma\""), std::string::npos);
    std::string expected_rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The last thread's original text includes its bad line. Every file except t007's must
        // equal its original, and only t007's row keeps gamma.
        const std::string original = rollout_text(rows[i].id, "alpha") + (i + 1 == rows.size() ? "\xFF\n" : "");
        if (i != 7) {
            EXPECT_EQ(read_file(rows[i].rollout_path), original) << rows[i].id;
        }
        // Builds the comma-joined list in thread_providers' format: t000=alpha, and so on, with
        // t007=gamma.
        expected_rows += (i ? "," : "") + rows[i].id + (i == 7 ? "=gamma" : "=alpha");
    }
    EXPECT_EQ(thread_providers(database_), expected_rows);
}

TEST_F(ProviderSyncTest, DatabasesWithoutThreadsOrTheProviderColumnAreLeftAlone) {
    // This threads table has model_provider_old but no model_provider column, so row d is not a
    // candidate. state_2.db below has no threads table at all.
    make_state_database(codex_home_ / "sqlite" / "state_1.db", {}, "id TEXT, rollout_path, model_provider_old, cwd");
    SQLite::Database((codex_home_ / "sqlite" / "state_1.db").string(), SQLite::OPEN_READWRITE)
        .exec("INSERT INTO threads VALUES ('d', '', 'alpha', '')");
    SQLite::Database((codex_home_ / "sqlite" / "state_2.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE other (id)");
    const std::string stamp_1 = file_stamp(codex_home_ / "sqlite" / "state_1.db");
    const std::string stamp_2 = file_stamp(codex_home_ / "sqlite" / "state_2.db");
    // Another program in the middle of writing a database the sync has nothing to change in.
    SQLite::Database writer((codex_home_ / "sqlite" / "state_2.db").string(), SQLite::OPEN_READWRITE);
    // The writer holds a write lock on state_2.db. The sync still succeeds because it has nothing
    // to write there.
    writer.exec("BEGIN IMMEDIATE");
    // The 3 rows are a, b and c in state_5.sqlite, since the target x differs from all of them.
    EXPECT_EQ(sync({{"targetProvider", "x"}}).at("changedDatabaseRows"), 3);
    writer.exec("ROLLBACK");
    // Unchanged stamps show that neither extra database was modified.
    EXPECT_EQ(file_stamp(codex_home_ / "sqlite" / "state_1.db"), stamp_1);
    EXPECT_EQ(file_stamp(codex_home_ / "sqlite" / "state_2.db"), stamp_2);
}

TEST_F(ProviderSyncTest, AStateFileThatIsNotADatabaseStopsTheSyncBeforeAnything) {
    // The name matches a state database, but 4096 bytes of x are not SQLite. The scan fails before
    // any backup is made or any row is changed.
    write_file(codex_home_ / "state.db", std::string(4096, 'x'));
    EXPECT_EQ(invoke_error("sync_sessions_provider", {{"targetProvider", "x"}}),
              "session scan failed: " + (codex_home_ / "state.db").string() + ": file is not a database");
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(thread_providers(database_), "a=alpha,b=alpha,c=beta");
}

TEST_F(ProviderSyncTest, RolloutPathsOutsideTheHomeOrNotRegularFilesAreLeftAlone) {
    // The layout covers a file outside the home, a symlink inside the home pointing to it, a FIFO,
    // a symlink to a's own file, a missing file, and a file reached through a directory symlink
    // inside the home.
    const fs::path outside = root_ / "outside.jsonl";
    write_file(outside, rollout_text("o", "alpha"));
    const fs::path linked = codex_home_ / "sessions" / "linked.jsonl";
    fs::create_symlink(outside, linked);
    const fs::path fifo = codex_home_ / "sessions" / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path inner_link = codex_home_ / "sessions" / "alias.jsonl";
    fs::create_symlink(a_.rollout_path, inner_link);
    // Recorded through a linked folder inside the home: rewritten, and reported as recorded.
    write_file(codex_home_ / "sessions" / "2026" / "rollout-k.jsonl", rollout_text("k", "alpha"));
    fs::create_directory_symlink(codex_home_ / "sessions" / "2026", codex_home_ / "current");
    const std::string through_link = (codex_home_ / "current" / "rollout-k.jsonl").string();
    fs::remove(database_);
    make_state_database(database_, {a_, {"o", "alpha", outside.string(), ""}, {"l", "alpha", linked.string(), ""},
                                    {"f", "alpha", fifo.string(), ""}, {"i", "alpha", inner_link.string(), ""},
                                    {"m", "alpha", (codex_home_ / "missing.jsonl").string(), ""},
                                    {"k", "alpha", through_link, ""}});
    const Json result = sync({{"targetProvider", "x"}});
    // Paths are reported as recorded, so k appears under the current link. i points at a's file,
    // which is listed once, under a's path.
    EXPECT_EQ(result.at("changedRolloutFiles"), (Json{a_.rollout_path, through_link}));
    const std::string refused = "rollout file left alone, not a regular file inside the Codex home: ";
    EXPECT_THAT(result.at("errors").get<std::vector<std::string>>(),
                ElementsAre(refused + fifo.string(), refused + linked.string(), refused + outside.string()));
    EXPECT_EQ(read_file(outside), rollout_text("o", "alpha"));
    // A session whose file is left alone keeps its row as well.
    EXPECT_EQ(result.at("changedDatabaseRows"), 4);
    EXPECT_EQ(thread_providers(database_), "a=x,f=alpha,i=x,k=x,l=alpha,m=x,o=alpha");
}

TEST_F(ProviderSyncTest, BadTargetsAndHugeSelectionsAreHandled) {
    Engine& app = engine();
    // run_operation runs the sync in process, so EXPECT_APP_ERROR can check the thrown error.
    auto sync_in_process = [&](const Json& arguments) { return run_operation(app, "sync_sessions_provider", arguments); };
    // The explicit length of 3 keeps the embedded NUL byte inside the string.
    EXPECT_APP_ERROR(sync_in_process({{"targetProvider", std::string("a\0b", 3)}}), "target provider must not contain control characters");
    EXPECT_APP_ERROR(sync_in_process({{"targetProvider", "a\nb"}}), "target provider must not contain control characters");
    // A 10 MiB target is refused by the 256-byte limit.
    EXPECT_APP_ERROR(sync_in_process({{"targetProvider", std::string(10 << 20, 'p')}}), "target provider is longer than 256 bytes");
    // With no model_provider in config.toml, an empty target has nothing to fall back to and is
    // refused.
    write_file(codex_home_ / "config.toml", "model = \"m\"\n");
    EXPECT_APP_ERROR(sync_in_process({{"targetProvider", ""}}), "target provider is required");
    EXPECT_APP_ERROR(sync_in_process({{"targetProvider", 5}}), "targetProvider: invalid type: integer `5`, expected a string");
    EXPECT_EQ(backup_count(), 0u);
    // No lock file exists, so every check above runs before the lock is taken.
    EXPECT_FALSE(fs::exists(codex_home_ / "provider-sync.lock")) << "checked before the lock is taken";

    Json ids = Json::array();
    // 100,001 ids, of which only b exists. The oversized selection still changes exactly that one
    // row.
    for (int i = 0; i < 100'000; ++i) ids.push_back("id-" + std::to_string(i));
    ids.push_back("b");
    const Json result = run_operation(app, "sync_selected_sessions_provider", {{"targetProvider", "x"}, {"sessionIds", ids}});
    EXPECT_EQ(result.at("changedDatabaseRows"), 1);
    EXPECT_EQ(thread_providers(database_), "a=alpha,b=x,c=beta");
}

}  // namespace
}  // namespace hl::test
