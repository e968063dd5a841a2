#include <windows.h>

#include "platform/clock.h"
#include "platform/clock_source.h"

namespace platform {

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

Local_Date_Time Local_Now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    Local_Date_Time t;
    t.year = now.wYear;
    t.month = now.wMonth;
    t.day = now.wDay;
    t.hour = now.wHour;
    t.minute = now.wMinute;
    t.second = now.wSecond;
    t.millisecond = now.wMilliseconds;
    return t;
}

void Sleep_ms(int ms) {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

} // namespace platform
