#include <windows.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/clock_source.h"
#include "platform/text_win32.h"

namespace platform {
namespace {

// 100-nanosecond intervals from 1 January 1601 (FILETIME's origin) to 1 January 1970.
constexpr int64_t Filetime_At_1970 = 116444736000000000LL;

std::mutex zone_lock;
std::optional<DYNAMIC_TIME_ZONE_INFORMATION> test_zone; // zone_lock

} // namespace

uint64_t Tick_ms() {
    // The performance counter rather than GetTickCount64, whose 15.6 ms steps would show in
    // the short waits of the link.
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const auto c = static_cast<uint64_t>(count.QuadPart);
    return c / frequency * 1000u + c % frequency * 1000u / frequency;
}

int64_t Wall_Clock_ms() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - Filetime_At_1970) / 10000;
}

Local_Date_Time To_Local(int64_t utc_ms) {
    const auto ticks = static_cast<uint64_t>(utc_ms * 10000 + Filetime_At_1970);
    FILETIME instant{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    FileTimeToSystemTime(&instant, &utc);
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    {
        std::lock_guard<std::mutex> hold(zone_lock);
        if (test_zone)
            zone = *test_zone;
        else
            GetDynamicTimeZoneInformation(&zone);
    }
    // The zone's rules for the year of the instant, as GetLocalTime applies them to now.
    TIME_ZONE_INFORMATION rules{};
    if (!GetTimeZoneInformationForYear(utc.wYear, &zone, &rules)) {
        // The rules the zone has now; they begin with the same fields.
        std::memcpy(&rules, &zone, sizeof rules);
    }
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) GetLocalTime(&local);
    Local_Date_Time t;
    t.year = local.wYear;
    t.month = local.wMonth;
    t.day = local.wDay;
    t.hour = local.wHour;
    t.minute = local.wMinute;
    t.second = local.wSecond;
    t.millisecond = static_cast<int>(utc_ms % 1000);
    return t;
}

bool Set_Time_Zone_For_Tests(const std::string& zone) {
    std::lock_guard<std::mutex> hold(zone_lock);
    if (zone.empty()) {
        test_zone.reset();
        return true;
    }
    const std::wstring key = Wide(zone);
    DYNAMIC_TIME_ZONE_INFORMATION candidate{};
    for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &candidate) == ERROR_SUCCESS; ++i) {
        if (key == candidate.TimeZoneKeyName) {
            test_zone = candidate;
            return true;
        }
    }
    return false;
}

void Sleep_ms(int ms) {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

} // namespace platform
