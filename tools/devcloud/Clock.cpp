/*
 * Reads the system clock either as UTC ISO-8601 text with milliseconds or as whole seconds since
 * the epoch.
 */
#include "tools/devcloud/Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace devcloud {

std::string Clock::now()
{
    auto tp = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(tp);
    // The milliseconds come from the same time point as the seconds; for example, 1714564800123 ms
    // gives ".123".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

int64_t Clock::epochSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace devcloud
