#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/clock.h"
#include "platform/clock_source.h"

namespace platform {

uint64_t Tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int64_t Wall_Clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Local_Date_Time To_Local(int64_t utc_ms) {
    const time_t seconds = static_cast<time_t>(utc_ms / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    Local_Date_Time t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = static_cast<int>(utc_ms % 1000);
    return t;
}

bool Set_Time_Zone_For_Tests(const std::string& zone) {
    // The computer's own setting, kept from before the first change.
    static const std::optional<std::string> own = []() -> std::optional<std::string> {
        const char* tz = std::getenv("TZ");
        if (tz == nullptr) return std::nullopt;
        return tz;
    }();
    if (zone.empty()) {
        if (own)
            setenv("TZ", own->c_str(), 1);
        else
            unsetenv("TZ");
    } else {
        // An unknown name would quietly give UTC.
        std::error_code error;
        if (!std::filesystem::is_regular_file("/usr/share/zoneinfo/" + zone, error)) return false;
        setenv("TZ", zone.c_str(), 1);
    }
    tzset();
    return true;
}

void Sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short and leaves the rest in `left`; any other error would only
    // repeat.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace platform
