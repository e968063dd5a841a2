/*
 * Gives the 32-bit monotonic counter as the system tick plus an offset that tests set. Gives the
 * local date and time from the real wall clock, or from an instant that tests fix, converted by
 * the platform's To_Local. Local_Now_Days turns that into a day count.
 */
#include "platform/clock.h"

#include <atomic>
#include <limits>

#include "platform/clock_source.h"

namespace platform {
namespace {
std::atomic<uint32_t> offset_ms{0};

// The smallest int64 marks "no fixed instant", so tests cannot fix that one instant itself.
constexpr int64_t Real_Clock = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> fixed_wall_ms{Real_Clock};
} // namespace

uint32_t Monotonic_ms() {
    // The cast keeps the tick's low 32 bits, and the unsigned sum wraps modulo 2^32 like a 32-bit
    // tick count.
    return static_cast<uint32_t>(Tick_ms()) + offset_ms.load(std::memory_order_relaxed);
}

void Set_Monotonic_Offset_For_Tests(uint32_t offset) {
    offset_ms.store(offset, std::memory_order_relaxed);
}

double To_Days(const Local_Date_Time& t) {
    // Days from the civil date (proleptic Gregorian), counted from 30 December 1899.
    const int y = t.month <= 2 ? t.year - 1 : t.year;
    // Months are counted from March, so February's leap day falls at the end of the year. For
    // example, 1 March 2000 gives era 5, yoe 0, mp 0 and doe 0. That is 11017 days from 1970, plus
    // 25569, which is 36586.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = static_cast<unsigned>((t.month + 9) % 12);
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(t.day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days_from_1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    const long days_from_1899 = days_from_1970 + 25569;
    const double fraction =
        (t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / 86400000.0;
    return static_cast<double>(days_from_1899) + fraction;
}

Local_Date_Time Local_Now() {
    const int64_t fixed = fixed_wall_ms.load(std::memory_order_relaxed);
    return To_Local(fixed != Real_Clock ? fixed : Wall_Clock_ms());
}

void Set_Wall_Clock_For_Tests(std::optional<int64_t> utc_ms) {
    fixed_wall_ms.store(utc_ms.value_or(Real_Clock), std::memory_order_relaxed);
}

double Local_Now_Days() { return To_Days(Local_Now()); }

} // namespace platform
