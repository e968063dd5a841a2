#include "platform/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the word itself");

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

} // namespace platform
