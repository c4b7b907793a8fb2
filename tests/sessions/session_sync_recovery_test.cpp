// A session sync cut short while Codex keeps running: the next start finishes it row by row and file by
// file, and never takes back what Codex wrote after the interruption.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include "lib/operation_table.h"
#include "lib/startup.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "sessions/session_home_fixture.h"
#include "sessions/session_sync_record.h"
#include "support/app_error_assertions.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

using ::testing::HasSubstr;

const std::string kTurn =
    "{\"timestamp\":\"2026-01-02T00:00:00Z\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
    "\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"a later turn\"}]}}\n";

const std::string kTurnAtFailure =
    "{\"timestamp\":\"2026-01-02T00:00:01Z\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
    "\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"a turn once the lock was let go\"}]}}\n";

void append_file(const fs::path& path, const std::string& text) { write_file(path, read_file(path) + text); }

// A Codex that opens the thread as soon as its writer lock is let go: it waits on the exclusive flock
// of <home>/thread-writer-locks/<id>.lock, appends a turn to the rollout, and ends. Plain system calls,
// none of the table's: it starts while the table fails.
pid_t codex_appends_once_let_in(const fs::path& codex_home, const std::string& id, const fs::path& rollout) {
    const fs::path folder = codex_home / "thread-writer-locks";
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // A lock is held by every descriptor of its open file: the sync's, inherited here, would keep it.
    (void)::close_range(3, ~0U, 0);
    (void)::mkdir(folder.c_str(), 0700);
    const int lock = ::open((folder / (id + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(2);
    const int out = ::open(rollout.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool wrote = out >= 0 && ::write(out, kTurnAtFailure.data(), kTurnAtFailure.size()) ==
                                       static_cast<ssize_t>(kTurnAtFailure.size());
    ::_exit(wrote ? 0 : 3);
}

class SyncHome : public SessionHomeTest {
public:
    SyncHome() {
        write_file(codex_home_ / "config.toml", "model_provider = \"beta\"\n");
        make_state_database(database(), {session("a", "alpha"), session("b", "alpha"), session("c", "beta")});
    }
    void TestBody() override {}

    const fs::path& codex_home() const { return codex_home_; }
    fs::path database() const { return codex_home_ / "state_5.sqlite"; }
    fs::path rollout(const std::string& id) const { return codex_home_ / "sessions" / "2026" / ("rollout-" + id + ".jsonl"); }
    const AppPaths& paths() { return engine().paths; }
    fs::path record() { return paths().data_dir / "pending-session-sync.json"; }
    Json sync() { return run_operation(engine(), "sync_sessions_provider", Json::object()); }

    // What a running Codex does meanwhile: a turn at the end of a session's log and a new thread.
    void codex_goes_on() {
        append_file(rollout("a"), kTurn);
        const ThreadRow added = session("d", "alpha");
        SQLite::Database db(database().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement insert(db, "INSERT INTO threads (id, rollout_path, model_provider, cwd) VALUES ('d', ?, 'alpha', '/work')");
        insert.bind(1, added.rollout_path);
        insert.exec();
    }

    // The provider a rollout's first line records.
    std::string file_provider(const std::string& id) {
        const std::string text = read_file(rollout(id));
        const Json first = parse_json_text(text.substr(0, text.find('\n')));
        return first.at("payload").at("model_provider").get<std::string>();
    }
    std::string row_provider(const std::string& id) {
        SQLite::Database db(database().string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT COALESCE(model_provider, 'NULL') FROM threads WHERE id=?");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : "missing";
    }
};

// Killed, failing once, or failing from then on (the rollback's calls too) at every file-system call;
// then Codex appends a turn to a synced session and adds a thread; then the next start. Where a call
// fails, a Codex waiting from that moment for a synced thread's writer lock appends a turn as soon as
// it gets the lock, which the sync's rollback must not write over.
class SessionSyncRecovery : public ::testing::TestWithParam<FaultMode> {};

TEST_P(SessionSyncRecovery, CodexWritesAfterTheInterruptionAreKept) {
    std::map<std::string, int> counts;
    {
        SyncHome reference;
        counts = count_faultable_calls([&] { reference.sync(); });
    }
    int settled = 0;
    int codex_turns = 0;
    for (const NamedInjection& fault : faults_of(counts, GetParam())) {
        const std::string& what = fault.label;
        SyncHome home;
        (void)home.paths();
        // Outside the home: whether the fault struck and the waiting Codex ran.
        const fs::path codex_ran = home.codex_home().parent_path() / "codex-was-let-in";
        const FaultyAnswer answer = run_faulty_child_answer(fault.injection, [&] {
            pid_t codex = 0;
            if (GetParam() != FaultMode::Killed)
                when_the_fault_strikes([&] { codex = codex_appends_once_let_in(home.codex_home(), "a", home.rollout("a")); });
            // The sync has let go of every lock once it answers.
            const auto turn_ended = [&] {
                int status = 0;
                if (codex > 0 && ::waitpid(codex, &status, 0) == codex && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    write_file(codex_ran, "");
            };
            try {
                home.sync();
            } catch (...) {
                turn_ended();
                throw;
            }
            turn_ended();
        });
        const bool recorded = fs::exists(home.record());
        if (fs::exists(codex_ran)) {
            ++codex_turns;
            EXPECT_NE(read_file(home.rollout("a")).find(kTurnAtFailure), std::string::npos)
                << what << ": the turn Codex appended once it had the lock is lost: " << answer.error;
        }
        settled += recorded ? 1 : 0;
        home.codex_goes_on();
        tidy_unfinished_work(home.paths(), UpdateSettings{});

        EXPECT_TRUE(read_file(home.rollout("a")).ends_with(kTurn)) << what;
        EXPECT_EQ(home.row_provider("d"), "alpha") << what << ": a thread Codex added was changed";
        EXPECT_EQ(home.file_provider("d"), "alpha") << what;
        EXPECT_EQ(home.row_provider("c"), "beta") << what;
        // A session Codex left alone is wholly old or wholly new; the one Codex wrote to is kept, and
        // a disagreement left by that is named for the user.
        EXPECT_EQ(home.row_provider("b"), home.file_provider("b")) << what;
        if (home.row_provider("a") != home.file_provider("a")) {
            EXPECT_THAT(unsettled_session_sync_problem(home.paths()).value_or(""), HasSubstr("rollout-a.jsonl")) << what;
        } else if (recorded) {
            EXPECT_EQ(home.row_provider("b"), "beta") << what << ": an interrupted sync is finished forward";
        }
    }
    if (GetParam() == FaultMode::Killed) {
        EXPECT_GT(settled, 5) << "the table reached the calls after the record";
    } else {
        EXPECT_GT(codex_turns, 5) << "the waiting Codex never ran";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, SessionSyncRecovery,
                         ::testing::Values(FaultMode::Killed, FaultMode::FailedOnce, FaultMode::FailedFromThen),
                         [](const ::testing::TestParamInfo<FaultMode>& mode) {
                             return std::string(fault_mode_name(mode.param));
                         });

class SessionSyncSettling : public ::testing::Test {
protected:
    SessionSyncSettling() { (void)home_.paths(); }

    // The record a sync writes before its first change.
    void record_a_sync_of_a_and_b() {
        SessionSyncPlan plan{home_.codex_home(), "snap", "beta", {{home_.database(), {{"a", "alpha"}, {"b", "alpha"}}}},
                             {}};
        for (const char* id : {"a", "b"})
            plan.rollouts.push_back({home_.rollout(id), id, sha256_file_hex(home_.rollout(id))});
        hl::SessionSyncRecord written(home_.paths(), plan);
    }

    SyncHome home_;
};

TEST_F(SessionSyncSettling, AThreadCodexIsWritingIsLeftAloneAtRecoveryAndNamed) {
    record_a_sync_of_a_and_b();
    fs::create_directories(home_.codex_home() / "thread-writer-locks");
    platform::FileDescriptor turn =
        platform::open_or_create_read_write(home_.codex_home() / "thread-writer-locks" / "a.lock");
    ASSERT_TRUE(platform::try_lock_exclusive(turn));
    const std::string stamp = file_stamp(home_.rollout("a"));

    tidy_unfinished_work(home_.paths(), UpdateSettings{});
    EXPECT_EQ(home_.row_provider("a"), "alpha");
    EXPECT_EQ(file_stamp(home_.rollout("a")), stamp);
    EXPECT_EQ(home_.row_provider("b"), "beta");
    EXPECT_EQ(home_.file_provider("b"), "beta");
    EXPECT_THAT(unsettled_session_sync_problem(home_.paths()).value_or(""),
                HasSubstr("session a is being written by a running Codex"));
    EXPECT_FALSE(fs::exists(home_.codex_home() / "thread-writer-locks" / "b.lock")) << "a probe created a lock file";

    // The next sync answers what was left, and finishes the thread once its turn has ended.
    turn = platform::FileDescriptor();
    const Json answer = home_.sync();
    EXPECT_THAT(answer.at("errors").dump(), HasSubstr("session a is being written"));
    EXPECT_EQ(home_.row_provider("a"), "beta");
    EXPECT_EQ(home_.file_provider("a"), "beta");
    EXPECT_FALSE(fs::exists(home_.record()));
}

TEST_F(SessionSyncSettling, ARowOrRolloutChangedSinceIsKept) {
    record_a_sync_of_a_and_b();
    {
        SQLite::Database db(home_.database().string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE threads SET model_provider='gamma' WHERE id='b'");
    }
    append_file(home_.rollout("a"), kTurn);
    const std::string grown = read_file(home_.rollout("a"));

    tidy_unfinished_work(home_.paths(), UpdateSettings{});
    EXPECT_EQ(home_.row_provider("b"), "gamma");
    EXPECT_EQ(home_.file_provider("b"), "beta");
    EXPECT_EQ(read_file(home_.rollout("a")), grown);
    const std::string problem = unsettled_session_sync_problem(home_.paths()).value_or("");
    EXPECT_THAT(problem, HasSubstr("session b changed after an interrupted session sync"));
    EXPECT_THAT(problem, HasSubstr("kept as it is: " + home_.rollout("a").string()));
}

// Codex appends a turn to a session after the sync's snapshot has copied its log, just before the sync
// takes that thread's writer lock; then the sync fails and rolls back. The rewrite carried the turn
// over, and the rollback must not put the snapshot's older copy in its place.
TEST(SessionSyncRollback, ATurnCodexAppendedAfterTheSnapshotIsKept) {
    SyncHome home;
    (void)home.paths();
    static std::string lock_a;
    static std::string record;
    static std::string log_a;
    static std::string log_b;
    static bool appended = false;
    lock_a = (home.codex_home() / "thread-writer-locks" / "a.lock").string();
    record = home.record().string();
    log_a = home.rollout("a").string();
    log_b = home.rollout("b").string();
    appended = false;
    platform::file_system_calls().open = [](const char* path, int flags, mode_t mode) {
        // The sync's record is written once its snapshot is whole.
        if (lock_a == path && !appended && fs::exists(record)) {
            append_file(log_a, kTurn);  // plain writes, none of the table's
            appended = true;
        }
        return platform::real_file_system_calls().open(path, flags, mode);
    };
    // The sync fails once the second log would take the place of its old bytes, after the first.
    platform::file_system_calls().rename = [](const char* from, const char* to) {
        if (log_b == to) {
            errno = EIO;
            return -1;
        }
        return platform::real_file_system_calls().rename(from, to);
    };
    std::string error;
    try {
        home.sync();
    } catch (const AppError& failure) {
        error = failure.text();
    }
    platform::file_system_calls() = platform::real_file_system_calls();
    ASSERT_TRUE(appended);
    EXPECT_THAT(error, HasSubstr("session sync failed and was rolled back"));
    EXPECT_THAT(error, HasSubstr("kept as the sync left it, with Codex's turns: " + log_a));
    EXPECT_TRUE(read_file(home.rollout("a")).ends_with(kTurn));
    EXPECT_EQ(home.row_provider("a"), "beta");
    EXPECT_EQ(home.file_provider("a"), "beta");
    EXPECT_EQ(home.row_provider("b"), "alpha");
    EXPECT_EQ(home.file_provider("b"), "alpha");
}

// A record that can't be opened now (descriptors ran out) is not taken for absent.
TEST_F(SessionSyncSettling, ARecordThatCantBeReadNowIsKeptAndStopsTheNextSync) {
    record_a_sync_of_a_and_b();
    const std::string kept = read_file(home_.record());
    static std::string refused;
    refused = home_.record().string();
    platform::file_system_calls().open = [](const char* path, int flags, mode_t mode) {
        if (refused == path) {
            errno = EMFILE;
            return -1;
        }
        return platform::real_file_system_calls().open(path, flags, mode);
    };
    tidy_unfinished_work(home_.paths(), UpdateSettings{});
    EXPECT_EQ(read_file(home_.record()), kept);
    EXPECT_THAT(unsettled_session_sync_problem(home_.paths()).value_or(""),
                HasSubstr("can't be read; kept: " + refused));
    EXPECT_APP_ERROR(home_.sync(), HasSubstr("can't be read; kept: " + refused));
    EXPECT_EQ(home_.row_provider("a"), "alpha");
    platform::file_system_calls() = platform::real_file_system_calls();

    tidy_unfinished_work(home_.paths(), UpdateSettings{});
    EXPECT_FALSE(fs::exists(home_.record()));
    EXPECT_EQ(home_.row_provider("a"), "beta");
    EXPECT_EQ(home_.file_provider("a"), "beta");
}

// A record of the wrong shape is no sync to finish: the diagnostics say the next sync or start sets it
// aside (not that it finishes it), the sync does so and goes on, and the record set aside is named with
// what is wrong. The forms a record takes still read.
TEST_F(SessionSyncSettling, ARecordOfTheWrongShapeIsSetAsideAndNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "no `target`, `snapshotId` or `notes`"},
        {R"({"target": 5, "configDir": "/h", "snapshotId": "s", "databases": [], "rollouts": []})", "is not text"},
        {R"({"target": "beta", "configDir": "/h", "snapshotId": "s", "databases": [{"path": 1, "rows": []}], "rollouts": []})",
         "`databases[0]`"},
        {R"({"target": "beta", "configDir": "/h", "snapshotId": "s", "databases": [], "rollouts": [{"path": "/r", "sha256": 3}]})",
         "`rollouts[0]`"},
        {R"({"target": "beta", "configDir": "/h", "snapshotId": "s", "databases": []})", "`rollouts` is not a list"},
        {R"({"snapshotId": "s", "rollouts": [{"path": "/r"}]})", "`rollouts[0]`"},
        {R"({"notes": "a note"})", "`notes` is not a list"},
    };
    for (const auto& c : cases) {
        const std::string record = c.first;
        write_file(home_.record(), record);
        EXPECT_THAT(unsettled_session_sync_problem(home_.paths()).value_or(""),
                    testing::AllOf(HasSubstr(c.second), HasSubstr("the next sync or start sets it aside")))
            << record;
        home_.sync();
        EXPECT_FALSE(fs::exists(home_.record())) << record;
        const std::vector<std::string> named = set_aside_session_sync_records(home_.paths());
        ASSERT_EQ(named.size(), 1u) << record;
        EXPECT_THAT(named[0], testing::AllOf(HasSubstr(c.second), HasSubstr(".unreadable-"))) << record;
        for (const auto& entry : fs::directory_iterator(home_.paths().data_dir))
            if (entry.path().filename().string().find(".unreadable-") != std::string::npos) {
                EXPECT_EQ(read_file(entry.path()), record);
                fs::remove(entry.path());
            }
    }

    const std::string settled = R"({"notes": ["session a was left as it was"]})";
    const std::string earlier = R"({"snapshotId": "s", "rollouts": ["/r"]})";
    for (const std::string& record : {settled, earlier}) {
        write_file(home_.record(), record);
        EXPECT_THAT(unsettled_session_sync_problem(home_.paths()).value_or(""), testing::Not(HasSubstr("sets it aside")))
            << record;
    }
}

TEST_F(SessionSyncSettling, ASyncThatCantListTheHomeFailsNamingIt) {
    static std::string refused;
    refused = home_.codex_home().string();
    platform::file_system_calls().opendir = [](const char* path) -> DIR* {
        if (refused == path) {
            errno = EIO;
            return nullptr;
        }
        return platform::real_file_system_calls().opendir(path);
    };
    EXPECT_APP_ERROR(home_.sync(), HasSubstr(refused + ": "));
    platform::file_system_calls() = platform::real_file_system_calls();
    EXPECT_EQ(home_.row_provider("a"), "alpha");
}

}  // namespace
}  // namespace hl::test
