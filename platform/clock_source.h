#pragma once
// What the clocks take from the system (clock_posix.cpp, clock_win32.cpp).

#include <cstdint>

namespace platform {

// Milliseconds from a fixed point in the past, never going back.
uint64_t Tick_ms();

} // namespace platform
