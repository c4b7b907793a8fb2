#include "lib/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "backups/backup_store.h"
#include "backups/config_change_intent.h"
#include "engine/engine.h"
#include "engine/instance_lock.h"
#include "imports/quayline_source.h"
#include "imports/tidewell_migration.h"
#include "imports/tidewell_migration_marker.h"
#include "platform/allocator_settings.h"
#include "codex_daemon/daemon_refresh.h"
#include "codex_daemon/stale_codex_daemons.h"
#include "sessions/session_sync_record.h"
#include "skills/mcp_servers.h"
#include "skills/skill_install.h"
#include "skills/skill_install_commit.h"
#include "skills/skill_row_migration.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/app_schema.h"
#include "storage/empty_database.h"
#include "storage/provider_table.h"
#include "storage/stored_key_protection.h"
#include "update/update_leftovers.h"
#include "util/app_error.h"

namespace hl {
namespace {

// One step of a start; each owner does its own work, this list only says when.
struct StartupStep {
    enum class Scope {
        // Wherever an engine is opened, tests' too: no operation may meet the data in an older form.
        // A failure ends the start.
        EveryEngine,
        // Only where the program starts; an AppError leaves the work for the next start.
        ProgramStart,
    };
    std::string_view name;
    Scope scope;
    void (*run)(const Engine&);
};

// Every Codex home this program changed: each change backs its home up first.
std::vector<std::filesystem::path> changed_codex_homes(const AppPaths& paths) {
    std::vector<std::filesystem::path> homes{paths.default_codex_home};
    for (const BackupRecord& backup : list_backup_records(paths, std::nullopt))
        if (backup.config_dir) homes.emplace_back(*backup.config_dir);
    return homes;
}

// The row changes that schema versions brought, oldest first.
constexpr RowMigration kRowMigrations[] = {
    // MCP servers whose names slug alike once shared an id.
    {4, rekey_stored_mcp_servers},
    // Skills got one id per folder; rows kept the ids of folder paths that slug alike.
    {5, rekey_stored_skills},
};

// Every start, in this order.
constexpr StartupStep kStartupSteps[] = {
    {"schema and its migrations", StartupStep::Scope::EveryEngine,
     [](const Engine& engine) { ensure_app_schema(engine.paths, kRowMigrations); }},
    {"removal of the formerly seeded provider", StartupStep::Scope::EveryEngine,
     [](const Engine& engine) { remove_formerly_seeded_provider(engine.paths); }},
    {"protection of stored keys", StartupStep::Scope::EveryEngine,
     [](const Engine& engine) { protect_stored_keys(engine.paths); }},
    // The library is back (a copy put back, providers saved anew): a note that it was lost goes.
    {"note of a database found empty", StartupStep::Scope::ProgramStart,
     [](const Engine& engine) { forget_empty_database_note_when_refilled(engine.paths); }},
    {"Tidewell migration", StartupStep::Scope::ProgramStart,
     [](const Engine& engine) { run_startup_migration(engine.paths, engine.waits.instance_lock); }},
    // A change that a crash left half done is settled before anything reads Codex's files. While another
    // instance holds the lock, its change is in progress, not unfinished: the next locked operation
    // settles whatever is left then.
    {"tidy-up of unfinished work", StartupStep::Scope::ProgramStart,
     [](const Engine& engine) {
         if (auto lock = InstanceLock::try_acquire(engine.paths.data_dir))
             tidy_unfinished_work(engine.paths, engine.update_settings);
     }},
    // After the settle: a Codex daemon that read the files before this program last changed them (a
    // change cut short, a session open then) serves no further session once none is open.
    {"restart of stale Codex daemons", StartupStep::Scope::ProgramStart,
     [](const Engine& engine) {
         if (auto lock = InstanceLock::try_acquire(engine.paths.data_dir)) {
             take_back_set_aside_daemon_records(engine.paths, [&engine] { return changed_codex_homes(engine.paths); });
             restart_stale_codex_daemons(engine);
         }
     }},
};

void run_steps(const Engine& engine, StartupStep::Scope scope) {
    for (const StartupStep& step : kStartupSteps) {
        if (step.scope != scope) continue;
        if (scope == StartupStep::Scope::EveryEngine) {
            step.run(engine);
            continue;
        }
        try {
            step.run(engine);
        } catch (const AppError&) {
            // Nothing to report to: the work stays pending and is tried at the next start.
        }
    }
}

}  // namespace

void report_startup_failure(const AppError& error) {
    std::fprintf(stderr, "unable to initialize Harborlite: %s\n", error.text().c_str());
    std::fflush(stderr);
    std::exit(101);
}

void tidy_unfinished_work(const AppPaths& paths, const UpdateSettings& update) {
    tidy_after_start(paths);
    remove_state_file_temporaries(paths);
    try {
        settle_unfinished_session_sync(paths, SettledNotes::Keep);
    } catch (const AppError&) {
        // The record stays; the next sync settles it or reports why it can't.
    }
    remove_stale_daemon_record_leftovers(paths);
    remove_every_skill_install_leftover(paths);
    remove_quayline_leftovers(paths.data_dir);
    tidy_update_leftovers(paths, update);
}

void run_startup_migration(const AppPaths& paths, std::chrono::milliseconds lock_wait) {
    if (tidewell_migration_completed(read_tidewell_migration_marker(paths))) return;
    // Under the lock, so two processes starting at once import once, and an operation of another
    // process that writes state.json meanwhile (a backup limit) is not lost: the migration reads
    // state.json again there.
    const InstanceLock lock = InstanceLock::acquire(paths.data_dir, lock_wait);
    migrate_tidewell_profiles(paths);
}

std::shared_ptr<Engine> open_engine(AppPaths paths, EngineSettings settings) {
    std::shared_ptr<Engine> engine = Engine::open(std::move(paths), std::move(settings));
    run_steps(*engine, StartupStep::Scope::EveryEngine);
    return engine;
}

void run_program_start(const Engine& engine) { run_steps(engine, StartupStep::Scope::ProgramStart); }

namespace {

std::shared_ptr<Engine> open_program_engine() {
    std::shared_ptr<Engine> engine = open_engine(resolve_app_paths());
    run_program_start(*engine);
    return engine;
}

}  // namespace

std::shared_ptr<Engine> create_engine_or_exit() {
    platform::apply_allocator_settings();
    return startup_step_or_exit(open_program_engine);
}

// Shared with the opening thread, which may outlive the caller's object.
struct EngineOpening::State {
    std::shared_future<std::shared_ptr<Engine>> engine;
    std::mutex mutex;
    bool settled = false;
    std::vector<std::function<void()>> notify;
};

EngineOpening::EngineOpening() : state_(std::make_shared<State>()) {
    platform::apply_allocator_settings();
    std::promise<std::shared_ptr<Engine>> promise;
    state_->engine = promise.get_future().share();
    startup_step_or_exit([&] {
        std::thread([state = state_, promise = std::move(promise)]() mutable {
            // The thread lets go of the engine before it notifies, so the engine always ends with its
            // caller, never on this detached thread.
            {
                std::promise<std::shared_ptr<Engine>> opened = std::move(promise);
                try {
                    opened.set_value(open_program_engine());
                } catch (...) {
                    opened.set_exception(std::current_exception());
                }
            }
            std::vector<std::function<void()>> notify;
            {
                const std::lock_guard lock(state->mutex);
                state->settled = true;
                notify = std::move(state->notify);
            }
            state.reset();
            for (const auto& each : notify) each();
        }).detach();
    });
}

void EngineOpening::when_settled(std::function<void()> notify) {
    {
        const std::lock_guard lock(state_->mutex);
        // A caller that has its engine already (wait_or_exit returned) is answered at once, even before
        // the opening thread has marked the opening settled.
        const bool ready = state_->engine.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!state_->settled && !ready) {
            state_->notify.push_back(std::move(notify));
            return;
        }
    }
    notify();
}

std::optional<std::string> EngineOpening::failure() {
    try {
        (void)state_->engine.get();
    } catch (const AppError& error) {
        return error.text();
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
    return std::nullopt;
}

std::shared_ptr<Engine> EngineOpening::wait_or_exit() {
    return startup_step_or_exit([this] { return state_->engine.get(); });
}

}  // namespace hl
