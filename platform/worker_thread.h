#pragma once
// A worker thread with its own stack size, a stop request that the body polls, a finished
// state and a wait for the end. Subclasses put their body in Execute().

#include <atomic>
#include <cstddef>
#include <memory>

namespace platform {

class Worker_Thread {
public:
    static constexpr size_t Default_Stack = 4u * 1024u * 1024u;

    Worker_Thread();
    virtual ~Worker_Thread(); // waits for the end if the thread was started and not yet waited for
    Worker_Thread(const Worker_Thread&) = delete;
    Worker_Thread& operator=(const Worker_Thread&) = delete;

    // Starts Execute() on a new thread. Returns false when the thread could not be created.
    bool Start(size_t stack_size = Default_Stack);

    // Asks the body to stop; the body sees it through Stop_Requested().
    void Request_Stop();
    bool Stop_Requested() const { return stop_.load(std::memory_order_acquire); }

    // True once Execute() has returned (or when the thread was never started).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    bool Started() const { return started_; }

    // Waits until Execute() has returned. Returns at once when it already has been waited for.
    void Wait();

    // The stack size the thread was created with (0 before Start).
    size_t Stack_Size() const { return stack_size_; }

protected:
    virtual void Execute() = 0;
    // Called by Request_Stop after the flag is set, so that a body waiting on something else
    // can be woken at once.
    virtual void On_Stop_Requested() {}

private:
    struct Native; // the system's thread handle
    friend struct Thread_Entry;

    void Run_Body();

    std::unique_ptr<Native> native_;
    bool started_ = false;
    bool joined_ = false;
    size_t stack_size_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{true};
};

} // namespace platform
