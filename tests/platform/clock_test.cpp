/*
 * Checks the platform clock in three parts: a 32-bit millisecond counter whose elapsed time must
 * stay right when it wraps, a day count from 30 December 1899 with the time of day as a fraction,
 * and Local_Now() in named zones. The counter tests move the counter with a test offset and set it
 * back to 0 at the end. The local-time tests set a zone, then compare Local_Now() with fields
 * worked out by hand or from the standard clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "tests/support/fixed_local_clock.h"

namespace {

TEST(Monotonic_Clock, ElapsedTimeIsRightAcrossTheWrap) {
    platform::Set_Monotonic_Offset_For_Tests(0);
    const uint32_t raw = platform::Monotonic_ms();
    // Put the counter 30 ms before it wraps at 2^32.
    platform::Set_Monotonic_Offset_For_Tests(0u - 30u - raw);
    const uint32_t before = platform::Monotonic_ms();
    EXPECT_GE(before, 0xFFFFFFFFu - 60u);
    platform::Sleep_ms(80);
    const uint32_t after = platform::Monotonic_ms();
    EXPECT_LT(after, before); // it wrapped
    // Elapsed_ms has to subtract modulo 2^32: with before = 2^32 - 30 and a reading of 50 after
    // the sleep, 50 - before wraps round to 80.
    const uint32_t elapsed = platform::Elapsed_ms(before);
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 2000u);
    // Set back so the other tests read the counter without the shift.
    platform::Set_Monotonic_Offset_For_Tests(0);
}

TEST(Monotonic_Clock, CountsMilliseconds) {
    const uint32_t start = platform::Monotonic_ms();
    platform::Sleep_ms(50);
    EXPECT_GE(platform::Elapsed_ms(start), 50u);
    EXPECT_LT(platform::Elapsed_ms(start), 2000u);
}

TEST(Local_Time, DayCountsFrom30December1899) {
    struct Case {
        platform::Local_Date_Time t;
        double days;
    };
    // 1900-01-01 is 2 because 30 and 31 December count as 0 and 1. 1 March is 2 + 31 + 28 = 61.
    // Hours add a fraction of a day, so 06:00 adds 0.25.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1900, 3, 1, 0, 0, 0, 0}, 61.0}, // 1900 is no leap year
        {{2000, 2, 29, 6, 0, 0, 0}, 36585.25},
        {{2024, 3, 7, 12, 0, 0, 0}, 45358.5},
        {{2024, 3, 7, 23, 59, 59, 999}, 45358.0 + 86399.999 / 86400.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        // A tolerance of 1e-9 days is about 0.086 ms, so the millisecond field has to be counted.
        EXPECT_NEAR(platform::To_Days(c.t), c.days, 1e-9);
    }
}

// Fixed widths let the text be compared exactly; the 23 characters and the terminator fit in 40.
std::string Text(const platform::Local_Date_Time& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

// A fixed UTC instant through the system's own zone rules, against fields worked out by hand.
TEST(Local_Time, FieldsOfAFixedInstantInZonesFarFromUtc) {
    using namespace std::chrono;
    struct Case {
        const char* what;
        Test_Zone zone;
        int64_t utc_ms;
        const char* local;
    };
    // Kolkata is UTC+5:30, so 20:15 on 31 January becomes 01:45 on 1 February. Kiritimati adds 14
    // hours and Pago Pago takes away 11, so the year changes in each direction.
    const Case cases[] = {
        {"east, into the next month", Kolkata, Utc_ms(2026y / 1 / 31, 20, 15, 42, 250),
         "2026-02-01 01:45:42.250"},
        {"west, back to a leap day", Los_Angeles, Utc_ms(2024y / 3 / 1, 5, 0, 0),
         "2024-02-29 21:00:00.000"},
        {"west in summer time, back to a month end", Los_Angeles,
         Utc_ms(2024y / 7 / 1, 6, 59, 59, 999), "2024-06-30 23:59:59.999"},
        {"date line, into the next year", Kiritimati, Utc_ms(2026y / 12 / 31, 10, 30, 0),
         "2027-01-01 00:30:00.000"},
        {"date line, back into the last year", Pago_Pago, Utc_ms(2027y / 1 / 1, 5, 0, 7),
         "2026-12-31 18:00:07.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + c.zone.Name() + ")");
        Fixed_Local_Clock clock(c.zone, c.utc_ms);
        ASSERT_TRUE(clock.Zone_Known()) << "no such time zone on this system";
        EXPECT_EQ(Text(platform::Local_Now()), c.local);
    }
}

// The real wall clock, read through Local_Now(), against the standard library's clock shifted
// by hand to a zone without summer time.
TEST(Local_Time, NowIsTheWallClockInTheLocalZone) {
    using namespace std::chrono;
    // Kolkata keeps +5:30 all year, which lets the lambda add a fixed 5 h 30 min.
    ASSERT_TRUE(platform::Set_Time_Zone_For_Tests(Kolkata.Name()));
    const auto in_kolkata = [](system_clock::time_point utc) {
        const auto local = time_point_cast<milliseconds>(utc) + hours{5} + minutes{30};
        const auto day = floor<days>(local);
        const year_month_day date{day};
        const hh_mm_ss time{local - day};
        return platform::Local_Date_Time{int(date.year()),
                                         int(unsigned(date.month())),
                                         int(unsigned(date.day())),
                                         int(time.hours().count()),
                                         int(time.minutes().count()),
                                         int(time.seconds().count()),
                                         int(time.subseconds().count())};
    };
    // Local_Now is read between two readings of the standard clock, so its day count must lie
    // between theirs, give or take one millisecond for truncation on either side.
    const auto before = in_kolkata(system_clock::now());
    const auto now = platform::Local_Now();
    const auto after = in_kolkata(system_clock::now());
    platform::Set_Time_Zone_For_Tests("");
    const double one_ms = 1.0 / 86400000;
    EXPECT_GE(platform::To_Days(now), platform::To_Days(before) - one_ms) << Text(now);
    EXPECT_LE(platform::To_Days(now), platform::To_Days(after) + one_ms) << Text(now);
}

} // namespace
