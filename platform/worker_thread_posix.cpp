/*
 * Runs Worker_Thread on pthreads: Start creates the thread with the requested stack size, the
 * entry calls Run_Body, and Wait joins it.
 */
#include "platform/worker_thread.h"

#include <pthread.h>

namespace platform {

struct Worker_Thread::Native {
    pthread_t thread{};
};

struct Thread_Entry {
    static void* Run(void* self) {
        static_cast<Worker_Thread*>(self)->Run_Body();
        return nullptr;
    }
};

Worker_Thread::Worker_Thread() : native_(std::make_unique<Native>()) {}

Worker_Thread::~Worker_Thread() {
    // A subclass's Execute must not outlive the object; owners normally wait before releasing.
    Wait();
}

bool Worker_Thread::Start(size_t stack_size) {
    if (started_) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, stack_size);
    // Cleared before the thread exists, so Finished() never reads true while the body runs; a
    // failed create sets it back.
    finished_.store(false, std::memory_order_release);
    const int result = pthread_create(&native_->thread, &attributes, &Thread_Entry::Run, this);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        finished_.store(true, std::memory_order_release);
        return false;
    }
    started_ = true;
    stack_size_ = stack_size;
    return true;
}

void Worker_Thread::Wait() {
    // Joins at most once, so the destructor's Wait after an owner's Wait returns at once.
    if (!started_ || joined_) return;
    pthread_join(native_->thread, nullptr);
    joined_ = true;
}

} // namespace platform
