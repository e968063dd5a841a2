#include "platform/worker_thread.h"

namespace platform {

Worker_Thread::~Worker_Thread() {
    // A subclass's Execute must not outlive the object; owners normally wait before releasing.
    Wait();
}

bool Worker_Thread::Start(size_t stack_size) {
    if (started_) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, stack_size);
    finished_.store(false, std::memory_order_release);
    const int result = pthread_create(&thread_, &attributes, &Worker_Thread::Entry, this);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        finished_.store(true, std::memory_order_release);
        return false;
    }
    started_ = true;
    stack_size_ = stack_size;
    return true;
}

void* Worker_Thread::Entry(void* self) {
    auto* thread = static_cast<Worker_Thread*>(self);
    thread->Execute();
    thread->finished_.store(true, std::memory_order_release);
    return nullptr;
}

void Worker_Thread::Request_Stop() {
    stop_.store(true, std::memory_order_release);
    On_Stop_Requested();
}

void Worker_Thread::Wait() {
    if (!started_ || joined_) return;
    pthread_join(thread_, nullptr);
    joined_ = true;
}

} // namespace platform
