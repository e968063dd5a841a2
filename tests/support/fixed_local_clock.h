#pragma once
// Fixes, for one test, the instant the local clock reads and the time zone it is converted in;
// the conversion itself stays the system's. The real clock and the computer's own zone come
// back when the test ends.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"

// A time zone by the names the two systems give it.
struct Test_Zone {
    const char* Posix;
    const char* Windows;
    std::string Name() const {
#ifdef _WIN32
        return Windows;
#else
        return Posix;
#endif
    }
};

// Far from UTC on both sides, and on both sides of the date line.
inline constexpr Test_Zone Kolkata{"Asia/Kolkata", "India Standard Time"};                 // +05:30
inline constexpr Test_Zone Los_Angeles{"America/Los_Angeles", "Pacific Standard Time"};    // -8, -7
inline constexpr Test_Zone Kiritimati{"Pacific/Kiritimati", "Line Islands Standard Time"}; // +14
inline constexpr Test_Zone Pago_Pago{"Pacific/Pago_Pago", "UTC-11"};                       // -11

// Milliseconds since 1 January 1970 UTC of a UTC date and time, by the standard library's
// calendar (not by the code under test).
inline int64_t Utc_ms(std::chrono::year_month_day date, int hour, int minute, int second,
                      int millisecond = 0) {
    using namespace std::chrono;
    const auto instant = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} +
                         milliseconds{millisecond};
    return duration_cast<milliseconds>(instant.time_since_epoch()).count();
}

class Fixed_Local_Clock {
  public:
    Fixed_Local_Clock(const Test_Zone& zone, int64_t utc_ms)
        : zone_known_(platform::Set_Time_Zone_For_Tests(zone.Name())) {
        platform::Set_Wall_Clock_For_Tests(utc_ms);
    }
    ~Fixed_Local_Clock() {
        platform::Set_Wall_Clock_For_Tests(std::nullopt);
        platform::Set_Time_Zone_For_Tests("");
    }
    Fixed_Local_Clock(const Fixed_Local_Clock&) = delete;
    Fixed_Local_Clock& operator=(const Fixed_Local_Clock&) = delete;

    // False when the system has no such zone (on Debian: the tzdata package is missing).
    bool Zone_Known() const { return zone_known_; }

  private:
    bool zone_known_;
};
