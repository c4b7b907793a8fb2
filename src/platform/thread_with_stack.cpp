/*
 * Runs a function on a new thread with a chosen stack size and waits for it to end. Any exception
 * the function throws is carried back to the caller through a Job on the caller's stack.
 */
#include "platform/thread_with_stack.h"

#include <pthread.h>

#include <exception>

#include "util/app_error.h"

namespace hl {
namespace {

struct Job {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    try {
        (*job->body)();
    } catch (...) {
        job->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr)) throw AppError::io(rc);
    Job job{&body, nullptr};
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc) throw AppError::io(rc);
    // Joining before the rethrow keeps the job and the body alive for the thread's whole run.
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace hl
