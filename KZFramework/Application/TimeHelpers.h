#pragma once

#include "Utilities/Threading/Deadline.h" // GetMillisecondCounter

#include <cstdint>

namespace KZ
{

// 64-bit microseconds of the high-resolution clock; any thread.
std::int64_t GetMicrosecondCounter();
// ticks x 1,000,000 / ticksPerSecond, rounded toward zero, without forming
// the product of the whole tick count (which overflows after ~106 days at
// 1 MHz, within minutes at 1 GHz).
std::int64_t TicksToMicroseconds (std::int64_t ticks, std::int64_t ticksPerSecond);

// Microseconds between Start and Stop (or now, while running).
class Stopwatch
{
public:
    void Start();
    void Stop();
    std::int64_t GetElapsedMicroseconds() const;
    bool IsRunning() const noexcept { return mRunning; }

private:
    std::int64_t mStart = 0;
    std::int64_t mStop = 0;
    bool mRunning = false;
};

// Broken-down local time; month 0 is January, weekday 0 is Sunday.
struct LocalTime
{
    std::int32_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
// The local time of milliseconds since 1970.
LocalTime ToLocalTime (std::int64_t millisecondsSinceEpoch);

} // namespace KZ
