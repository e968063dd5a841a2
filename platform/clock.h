#pragma once
// Clocks: a monotonic millisecond counter that wraps like a 32-bit tick count, and the local
// date and time.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Milliseconds from a fixed point, wrapping at 2^32. Differences taken as uint32_t stay right
// across the wrap: Elapsed_ms(earlier) == Monotonic_ms() - earlier.
uint32_t Monotonic_ms();
inline uint32_t Elapsed_ms(uint32_t earlier) { return Monotonic_ms() - earlier; }

// Tests shift the counter to try the wrap; 0 in normal use.
void Set_Monotonic_Offset_For_Tests(uint32_t offset_ms);

struct Local_Date_Time {
    int year = 0;   // e.g. 2024
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    int second = 0; // 0..59
    int millisecond = 0;
};

// The local date and time now, by the computer's time-zone rules.
Local_Date_Time Local_Now();

// Tests fix the instant that Local_Now() reads, in milliseconds since 1 January 1970 UTC; the
// conversion to local fields stays the system's own. std::nullopt goes back to the real clock.
void Set_Wall_Clock_For_Tests(std::optional<int64_t> utc_ms);

// Tests make the conversion to local time use a zone of their choice, named as the system
// names its zones ("Asia/Kolkata" on POSIX, "India Standard Time" on Windows); an empty name
// goes back to the computer's own zone. False if the system does not know the zone.
bool Set_Time_Zone_For_Tests(const std::string& zone);

// The local date and time as a day count from 30 December 1899 with the time of day as the
// fraction (a date-time as the estimate arithmetic uses it).
double Local_Now_Days();
double To_Days(const Local_Date_Time& t);

// Sleeps the calling thread.
void Sleep_ms(int ms);

} // namespace platform
