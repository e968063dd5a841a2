#pragma once
// What the clocks take from the system (clock_posix.cpp, clock_win32.cpp).

#include <cstdint>

#include "platform/clock.h"

namespace platform {

// Milliseconds from a fixed point in the past, never going back.
uint64_t Tick_ms();

// The wall clock: milliseconds since 1 January 1970 UTC.
int64_t Wall_Clock_ms();

// The local date and time at a wall-clock instant, by the time-zone rules in use.
Local_Date_Time To_Local(int64_t utc_ms);

} // namespace platform
