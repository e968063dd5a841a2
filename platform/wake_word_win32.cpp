#include "platform/wake_word.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the system sleeps on the word itself");

void Wait_On_Word(std::atomic<uint32_t>& word, uint32_t expected, int timeout_us) {
    if (timeout_us <= 0) return;
    // Rounded up: a wait must not end before its time-out. The system compares the word with
    // expected before it sleeps, so a change in between is never missed.
    const auto ms = static_cast<DWORD>((timeout_us + 999) / 1000);
    WaitOnAddress(reinterpret_cast<volatile void*>(&word), &expected, sizeof expected, ms);
}

void Wake_Word_Waiters(std::atomic<uint32_t>& word) {
    WakeByAddressAll(reinterpret_cast<void*>(&word));
}

} // namespace platform
