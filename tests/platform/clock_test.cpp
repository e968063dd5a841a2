#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"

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
    const uint32_t elapsed = platform::Elapsed_ms(before);
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 2000u);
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
        EXPECT_NEAR(platform::To_Days(c.t), c.days, 1e-9);
    }
}

TEST(Local_Time, NowHasItsPartsInRange) {
    const auto now = platform::Local_Now();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 60);
    EXPECT_LE(now.millisecond, 999);
    EXPECT_NEAR(platform::Local_Now_Days(), platform::To_Days(platform::Local_Now()), 1.0 / 86400);
}

} // namespace
