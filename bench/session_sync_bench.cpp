// The session provider sync on a generated Codex home on a real disk: scan, snapshot, rewrite phase and
// the whole sync, first run and no-op re-run, beside `cp -r` of the same rollout files; and the
// snapshot's database copy beside `sqlite3 .backup`, with and without a concurrent writer.
//
//   session_sync_bench DIR [threads] [rollout MB] [rollout files] [line bytes] [database MB]
//
// Goals: the rewrite phase at least half as fast as the copy; a no-op re-run writes nothing; peak
// memory bounded by the longest line; the writer never waits much more than 50 ms at a time.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "backups/create_backup.h"
#include "storage/sqlite_copy.h"
#include "engine/engine.h"
#include "lib/startup.h"
#include "platform/allocator_settings.h"
#include "sessions/provider_sync.h"
#include "sessions/rollout_rewrite.h"
#include "sessions/session_scan.h"

#include "child_run.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes this process has caused to be written to storage so far.
long long written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:") return value;
    }
    return -1;
}

void drop_caches() {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

struct Fixture {
    fs::path home;
    int threads;
    std::size_t rollout_bytes;
    int files;
    std::size_t line_bytes;
};

// N threads over F rollout files (threads beyond F share none), each file a session_meta line and
// response lines of about `line_bytes` until the total reaches `rollout_bytes`.
void generate(const Fixture& f) {
    fs::remove_all(f.home);
    fs::create_directories(f.home / "sessions");
    std::ofstream(f.home / "config.toml") << "model = \"m\"\nmodel_provider = \"alpha\"\n";
    const std::string body(f.line_bytes, 'x');
    const std::size_t per_file = f.rollout_bytes / static_cast<std::size_t>(f.files);
    std::vector<std::string> paths;
    for (int i = 0; i < f.files; ++i) {
        const fs::path path = f.home / "sessions" / ("rollout-" + std::to_string(i) + ".jsonl");
        std::ofstream out(path, std::ios::binary);
        std::string text = "{\"type\":\"session_meta\",\"payload\":{\"id\":\"t" + std::to_string(i) +
                           "\",\"cwd\":\"/work\",\"model_provider\":\"alpha\"}}\n";
        std::size_t written = 0;
        while (written + text.size() < per_file) {
            text += "{\"type\":\"response_item\",\"payload\":{\"text\":\"" + body + "\"}}\n";
            if (text.size() > (1 << 20)) {
                out << text;
                written += text.size();
                text.clear();
            }
        }
        out << text;
        paths.push_back(path.string());
    }
    SQLite::Database db((f.home / "state_5.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, model_provider TEXT, cwd TEXT, "
            "title TEXT, first_user_message TEXT, preview TEXT)");
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO threads VALUES (?, ?, 'alpha', '/work', 'title', 'hello', 'preview')");
    for (int i = 0; i < f.threads; ++i) {
        insert.bind(1, "t" + std::to_string(i));
        insert.bind(2, i < f.files ? paths[static_cast<std::size_t>(i)] : std::string());
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

void report(const char* what, double seconds, double mb = 0) {
    if (mb > 0) {
        std::printf("  %-34s %8.3f s  %8.1f MB/s\n", what, seconds, mb / seconds);
    } else {
        std::printf("  %-34s %8.3f s\n", what, seconds);
    }
}

std::string self_path;

// Replaces this child with `session_sync_bench --sync DATA HOME`, or `--idle` for the same process
// without the sync.
[[noreturn]] void run_sync_process(const hl::AppPaths& paths, const fs::path& home, bool idle = false) {
    ::execl(self_path.c_str(), self_path.c_str(), idle ? "--idle" : "--sync", paths.data_dir.c_str(), home.c_str(),
            nullptr);
    ::_exit(127);
}

// This process's peak resident memory (KiB), as the kernel keeps it for its own address space: what
// a forked parent had resident before the exec does not count, unlike in getrusage's figure.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The child's side: one sync to "gamma" of every session, its counts, the bytes it wrote and its peak
// memory.
int sync_process(bool idle, const fs::path& data, const fs::path& home) {
    hl::platform::apply_allocator_settings();
    auto engine = hl::open_engine(hl::AppPaths::create(data, home));
    if (idle) {
        std::printf("  %-34s %8ld KiB\n", "  peak memory, the process alone", peak_resident_kib());
        return 0;
    }
    const long long before = written_bytes();
    const hl::SyncResult result = hl::sync_session_providers(engine->paths, home, "gamma", hl::SessionSelection{});
    ::sync();
    std::printf("  %-34s %lld rows, %zu files, %lld bytes written (the snapshot's copies included)\n",
                "  changed by this run", result.changed_database_rows,
                result.changed_rollout_files.size(), written_bytes() - before);
    std::printf("  %-34s %8ld KiB\n", "  peak memory of this run", peak_resident_kib());
    return 0;
}

void bench_sync(hl::Engine& engine, const Fixture& f) {
    std::printf("\n%d threads, %d rollout files, %.0f MB of rollouts, lines of %zu bytes\n", f.threads, f.files,
                f.rollout_bytes / 1e6, f.line_bytes);
    generate(f);
    const double mb = f.rollout_bytes / 1e6;
    drop_caches();
    auto start = Clock::now();
    (void)std::system(("cp -r '" + (f.home / "sessions").string() + "' '" + (f.home / "copy").string() + "'").c_str());
    ::sync();
    report("cp -r of the rollout files", seconds_since(start), mb);
    fs::remove_all(f.home / "copy");

    start = Clock::now();
    (void)hl::scan_thread_rollouts(engine.paths, f.home);
    report("scan (the sync's, no row limit)", seconds_since(start));
    start = Clock::now();
    (void)hl::scan_codex_threads(engine.paths, f.home, std::string("beta"), true);
    report("scan (status, 500 rows)", seconds_since(start));

    std::vector<fs::path> rollouts;
    for (int i = 0; i < f.files; ++i) rollouts.push_back(f.home / "sessions" / ("rollout-" + std::to_string(i) + ".jsonl"));
    std::vector<std::string> externals = {f.home / "state_5.sqlite"};
    externals.insert(externals.end(), rollouts.begin(), rollouts.end());
    drop_caches();
    start = Clock::now();
    (void)hl::create_backup(engine.paths, f.home, "bench", externals, false);
    ::sync();
    report("snapshot", seconds_since(start), mb);

    drop_caches();
    const long resident_before = resident_kib();
    const auto [rewrite_seconds, rewrite_kib] = in_child([&] {
        (void)hl::rewrite_rollout_files(rollouts, "beta");
    });
    report("rewrite phase, first run", rewrite_seconds, mb);
    std::printf("  %-34s %8ld KiB (%ld KiB resident at the start)\n", "  peak memory of the rewrite phase",
                rewrite_kib, resident_before);
    const long long before = written_bytes();
    start = Clock::now();
    (void)hl::rewrite_rollout_files(rollouts, "beta");
    report("rewrite phase, no-op re-run", seconds_since(start), mb);
    std::printf("  %-34s %8lld bytes\n", "  written by the no-op re-run", written_bytes() - before);

    // Each whole sync runs in a fresh process of this program (as the program starts: its allocator
    // settings first), so its peak memory is the sync's own and not what this one has gathered.
    drop_caches();
    report("whole sync, first run", in_child([&] { run_sync_process(engine.paths, f.home); }).first, mb);
    report("whole sync, no-op re-run", in_child([&] { run_sync_process(engine.paths, f.home); }).first);
    in_child([&] { run_sync_process(engine.paths, f.home, true); });
    fs::remove_all(engine.paths.backups_dir);
    fs::create_directories(engine.paths.backups_dir);
}

// A database of about `mb` MB in the rollback journal mode (where a reader holds a writer up) or WAL.
void make_database(const fs::path& path, int mb, bool wal) {
    fs::remove(path);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (wal) db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)");
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO t (body) VALUES (randomblob(4000))");
    for (int i = 0; i < mb * 250; ++i) {
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// Commits one small row every 5 ms from another process's point of view (its own connection) and
// gives the longest single commit.
struct Writer {
    fs::path path;
    std::atomic<bool> stop{false};
    double longest_ms = 0;
    int commits = 0;
    std::thread thread;
    void start() {
        thread = std::thread([this] {
            SQLite::Database db(path.string(), SQLite::OPEN_READWRITE, 10'000);
            while (!stop) {
                const auto begin = Clock::now();
                db.exec("INSERT INTO t (body) VALUES (randomblob(100))");
                longest_ms = std::max(longest_ms, seconds_since(begin) * 1000);
                ++commits;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void finish() {
        stop = true;
        thread.join();
    }
};

void bench_database_copy(const fs::path& dir, int mb) {
    for (const bool wal : {false, true}) {
        std::printf("\ndatabase copy, %d MB, %s\n", mb, wal ? "WAL" : "rollback journal");
        const fs::path source = dir / "source.db";
        make_database(source, mb, wal);
        {
            // The writer alone, for its own longest commit on this disk.
            Writer writer;
            writer.path = source;
            writer.start();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            writer.finish();
            std::printf("  %-34s %8.1f ms longest commit, %d commits in 3 s\n", "writer alone", writer.longest_ms,
                        writer.commits);
        }
        for (const bool writer_on : {false, true}) {
            for (const bool ours : {true, false}) {
                const fs::path target = dir / "copy.db";
                fs::remove(target);
                Writer writer;
                writer.path = source;
                if (writer_on) writer.start();
                const auto start = Clock::now();
                bool finished = true;
                if (ours) {
                    hl::copy_sqlite_database(source, target, hl::StorageWaits{}.copy_busy);
                } else {
                    // Its fixed small steps restart with every commit of another connection, so under a
                    // steady writer it may never end.
                    const int status = std::system(("timeout 120 sqlite3 '" + source.string() + "' \".backup '" +
                                                    target.string() + "'\"").c_str());
                    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                }
                const double seconds = seconds_since(start);
                if (writer_on) writer.finish();
                char label[96];
                std::snprintf(label, sizeof label, "%s%s", ours ? "online backup (ours)" : "sqlite3 .backup",
                              writer_on ? ", writer" : "");
                if (finished) {
                    report(label, seconds, mb);
                } else {
                    std::printf("  %-34s did not finish in %.0f s\n", label, seconds);
                }
                if (writer_on) {
                    std::printf("  %-34s %8.1f ms longest commit, %d commits\n", "", writer.longest_ms, writer.commits);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::string(argv[1]) == "--sync" || std::string(argv[1]) == "--idle"))
        return sync_process(std::string(argv[1]) == "--idle", argv[2], argv[3]);
    self_path = fs::canonical("/proc/self/exe").string();
    if (argc < 2) {
        std::fprintf(stderr, "usage: session_sync_bench DIR [threads] [rollout MB] [files] [line bytes] [database MB]\n");
        return 2;
    }
    const fs::path dir = fs::absolute(argv[1]);
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::size_t rollout_mb = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
    const int files = argc > 4 ? std::atoi(argv[4]) : 1000;
    const std::size_t line_bytes = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 2000;
    const int database_mb = argc > 6 ? std::atoi(argv[6]) : 500;
    fs::create_directories(dir);

    auto engine = hl::open_engine(hl::AppPaths::create(dir / "data", dir / "home"));
    for (const int n : threads > 0 ? std::vector<int>{threads} : std::vector<int>{1000, 10000}) {
        bench_sync(*engine, {dir / "home", n, rollout_mb * 1000 * 1000, std::min(files, n), line_bytes});
    }
    if (database_mb > 0) bench_database_copy(dir, database_mb);
    fs::remove_all(dir);
    return 0;
}
