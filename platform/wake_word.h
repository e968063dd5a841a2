#pragma once
// Sleeping on a 32-bit word until another thread changes it: the cheapest way for a thread to
// block until an event (one system call to sleep, one to wake), with a time-out.

#include <atomic>
#include <cstdint>

namespace platform {

// Sleeps while word holds expected, at most timeout_us microseconds. May return early (a wake
// for another change, a signal): callers look at the word again.
void Wait_On_Word(std::atomic<uint32_t>& word, uint32_t expected, int timeout_us);

// Wakes every thread sleeping on word. Call after changing it.
void Wake_Word_Waiters(std::atomic<uint32_t>& word);

} // namespace platform
