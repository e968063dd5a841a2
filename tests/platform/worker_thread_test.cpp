/*
 * Tests of Worker_Thread, whose subclasses put the thread's work in Execute and may add an
 * On_Stop_Requested hook. Start runs Execute on a new thread with the stack size given, 4 MiB when
 * none is, and succeeds only once. Request_Stop raises the flag that Execute polls through
 * Stop_Requested, and the hook has run by the time it returns. Wait joins and may be called again
 * at no cost, and a thread that never started counts as finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "platform/worker_thread.h"

namespace {

// The stack the calling thread runs on, as the system reports it; 0 when it does not.
size_t Own_Stack_Size() {
#ifdef _WIN32
    // The stack's lowest and highest addresses; their difference is the size reserved for it.
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<size_t>(high - low);
#else
    size_t size = 0;
    pthread_attr_t attributes;
    // On failure size stays 0, which is the value callers see.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
#endif
}

// Runs until asked to stop, and records what it saw of its own thread.
class Polling_Thread : public platform::Worker_Thread {
  public:
    // Atomic because the worker thread writes these and the test thread reads them.
    std::atomic<bool> running{false};
    std::atomic<bool> stop_hook_called{false};
    std::atomic<size_t> stack_size{0};

  protected:
    void Execute() override {
        // Recorded before running is set, so a test that sees running also sees the size.
        stack_size = Own_Stack_Size();
        running = true;
        while (!Stop_Requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void On_Stop_Requested() override { stop_hook_called = true; }
};

class Short_Thread : public platform::Worker_Thread {
  public:
    std::atomic<int> runs{0};

  protected:
    void Execute() override { ++runs; }
};

TEST(Worker_Thread, NeverStartedCountsAsFinished) {
    Short_Thread thread;
    EXPECT_FALSE(thread.Started());
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.Stack_Size(), 0u);
    thread.Wait(); // returns at once
    EXPECT_EQ(thread.runs.load(), 0);
}

TEST(Worker_Thread, RunsWithA4MiBStackUntilAskedToStop) {
    Polling_Thread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Started());
    // Start with no argument asks for 4 MiB, and Stack_Size reports that request.
    EXPECT_EQ(thread.Stack_Size(), 4u * 1024u * 1024u);
    while (!thread.running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // At least the request, since the system may report more than was asked.
    EXPECT_GE(thread.stack_size.load(), 4u * 1024u * 1024u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(thread.Finished());
    EXPECT_FALSE(thread.Stop_Requested());

    thread.Request_Stop();
    EXPECT_TRUE(thread.Stop_Requested());
    // The hook has run before Request_Stop returns.
    EXPECT_TRUE(thread.stop_hook_called.load());
    thread.Wait();
    EXPECT_TRUE(thread.Finished());
    thread.Wait(); // a second wait returns at once
}

TEST(Worker_Thread, FinishedOnItsOwnAndStartsOnlyOnce) {
    Short_Thread thread;
    // Asks for 256 KiB; Stack_Size then gives that figure.
    ASSERT_TRUE(thread.Start(256 * 1024));
    EXPECT_EQ(thread.Stack_Size(), 256u * 1024u);
    const auto start = std::chrono::steady_clock::now();
    // Waits up to 5 s for Execute to return by itself.
    while (!thread.Finished() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(thread.Finished());
    // Start is refused once the thread has run, even after it finished, so runs stays 1.
    EXPECT_FALSE(thread.Start());
    thread.Wait();
    EXPECT_EQ(thread.runs.load(), 1);
}

} // namespace
