#include "platform/worker_thread.h"

#include <windows.h>
#include <process.h>

namespace platform {

struct Worker_Thread::Native {
    HANDLE thread = nullptr;
};

struct Thread_Entry {
    static unsigned __stdcall Run(void* self) {
        static_cast<Worker_Thread*>(self)->Run_Body();
        return 0;
    }
};

Worker_Thread::Worker_Thread() : native_(std::make_unique<Native>()) {}

Worker_Thread::~Worker_Thread() {
    // A subclass's Execute must not outlive the object; owners normally wait before releasing.
    Wait();
}

bool Worker_Thread::Start(size_t stack_size) {
    if (started_) return false;
    finished_.store(false, std::memory_order_release);
    // _beginthreadex rather than CreateThread, so that the C runtime is set up for the thread.
    // Without the reservation flag the size would only be what is committed at the start.
    const uintptr_t handle =
        _beginthreadex(nullptr, static_cast<unsigned>(stack_size), &Thread_Entry::Run, this,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        finished_.store(true, std::memory_order_release);
        return false;
    }
    native_->thread = reinterpret_cast<HANDLE>(handle);
    started_ = true;
    stack_size_ = stack_size;
    return true;
}

void Worker_Thread::Wait() {
    if (!started_ || joined_) return;
    WaitForSingleObject(native_->thread, INFINITE);
    CloseHandle(native_->thread);
    native_->thread = nullptr;
    joined_ = true;
}

} // namespace platform
