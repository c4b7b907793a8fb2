#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "backups/config_change_intent.h"
#include "engine/engine.h"
#include "engine/instance_lock.h"
#include "imports/quayline_source.h"
#include "imports/tidewell_migration.h"
#include "imports/tidewell_migration_marker.h"
#include "platform/allocator_settings.h"
#include "sessions/session_sync_record.h"
#include "skills/skill_install.h"
#include "storage/app_paths.h"
#include "update/update_leftovers.h"
#include "util/app_error.h"

namespace hl {

void report_startup_failure(const AppError& error) {
    std::fprintf(stderr, "unable to initialize Harborlite: %s\n", error.text().c_str());
    std::fflush(stderr);
    std::exit(101);
}

void tidy_unfinished_work(const AppPaths& paths, const UpdateSettings& update) {
    tidy_after_start(paths);
    try {
        settle_unfinished_session_sync(paths);
    } catch (const AppError&) {
        // The record stays; the next sync settles it or reports why it can't.
    }
    remove_skill_install_leftovers(paths.default_codex_home, paths.data_dir);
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

namespace {

std::shared_ptr<Engine> open_engine() {
    std::shared_ptr<Engine> engine =
        Engine::create([](const Engine& created) { run_startup_migration(created.paths, created.waits.instance_lock); });
    // A change that a crash left half done is settled before anything reads Codex's files. While another
    // instance holds the lock, its change is in progress, not unfinished: the next locked operation
    // settles whatever is left then.
    try {
        if (auto lock = InstanceLock::try_acquire(engine->paths.data_dir)) tidy_unfinished_work(engine->paths, engine->update_settings);
    } catch (const AppError&) {
    }
    return engine;
}

}  // namespace

std::shared_ptr<Engine> create_engine_or_exit() {
    platform::apply_allocator_settings();
    return startup_step_or_exit(open_engine);
}

// Shared with the opening thread, which may outlive the caller's object.
struct EngineOpening::State {
    std::shared_future<std::shared_ptr<Engine>> engine;
    std::mutex mutex;
    bool settled = false;
    std::function<void()> notify;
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
                    opened.set_value(open_engine());
                } catch (...) {
                    opened.set_exception(std::current_exception());
                }
            }
            std::function<void()> notify;
            {
                const std::lock_guard lock(state->mutex);
                state->settled = true;
                notify = std::move(state->notify);
            }
            state.reset();
            if (notify) notify();
        }).detach();
    });
}

void EngineOpening::when_settled(std::function<void()> notify) {
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->settled) {
            state_->notify = std::move(notify);
            return;
        }
    }
    notify();
}

std::shared_ptr<Engine> EngineOpening::wait_or_exit() {
    return startup_step_or_exit([this] { return state_->engine.get(); });
}

}  // namespace hl
