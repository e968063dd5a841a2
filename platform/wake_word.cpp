#include "platform/wake_word.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#endif

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the word itself");

#ifdef _WIN32

void Wait_On_Word(std::atomic<uint32_t>& word, uint32_t expected, int timeout_us) {
    // Rounded up: a wait must not end before its time-out.
    const DWORD ms = timeout_us <= 0 ? 0 : static_cast<DWORD>((timeout_us + 999) / 1000);
    WaitOnAddress(reinterpret_cast<volatile void*>(&word), &expected, sizeof expected, ms);
}

void Wake_Word_Waiters(std::atomic<uint32_t>& word) {
    WakeByAddressAll(reinterpret_cast<void*>(&word));
}

#else

void Wait_On_Word(std::atomic<uint32_t>& word, uint32_t expected, int timeout_us) {
    if (timeout_us <= 0) return;
    const timespec timeout{timeout_us / 1000000, static_cast<long>(timeout_us % 1000000) * 1000};
    // The kernel compares the word with expected before it sleeps, so a change in between is
    // never missed.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout,
            nullptr, 0);
}

void Wake_Word_Waiters(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

#endif

} // namespace platform
