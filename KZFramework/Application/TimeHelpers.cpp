/*
 * Reads the platform's high-resolution clock as microseconds, measures intervals with it, and
 * splits epoch milliseconds into local calendar fields.
 */
#include "Application/TimeHelpers.h"

#include "Application/ApplicationPlatform.h"

#include <atomic>
#include <ctime>

namespace KZ
{

std::int64_t TicksToMicroseconds (std::int64_t ticks, std::int64_t ticksPerSecond)
{
    if (ticksPerSecond <= 0)
        return 0;
    // Splitting keeps the products small: 25 ticks at 10 per second give whole 2 and rest 5, so
    // 2,000,000 + 500,000 microseconds.
    const std::int64_t whole = ticks / ticksPerSecond;
    const std::int64_t rest = ticks % ticksPerSecond;
    // rest < ticksPerSecond, so rest x 10^6 fits for any rate below ~9.2 THz.
    return whole * 1000000 + rest * 1000000 / ticksPerSecond;
}

std::int64_t GetMicrosecondCounter()
{
    // Read once; threads racing here store the same value.
    static std::atomic<std::int64_t> ticksPerSecond { 0 };
    std::int64_t rate = ticksPerSecond.load (std::memory_order_relaxed);
    if (rate == 0)
    {
        rate = GetApplicationPlatform().getHighResolutionTicksPerSecond();
        ticksPerSecond.store (rate, std::memory_order_relaxed);
    }
    return TicksToMicroseconds (GetApplicationPlatform().getHighResolutionTicks(), rate);
}

void Stopwatch::Start()
{
    mStart = GetMicrosecondCounter();
    mRunning = true;
}

void Stopwatch::Stop()
{
    mStop = GetMicrosecondCounter();
    mRunning = false;
}

std::int64_t Stopwatch::GetElapsedMicroseconds() const
{
    // mStop counts only after Stop; a stopwatch that was never started gives 0 - 0 = 0.
    return (mRunning ? GetMicrosecondCounter() : mStop) - mStart;
}

LocalTime ToLocalTime (std::int64_t millisecondsSinceEpoch)
{
    std::int64_t seconds = millisecondsSinceEpoch / 1000;
    std::int64_t millis = millisecondsSinceEpoch % 1000;
    // Division rounds toward zero, so a time before 1970 needs a borrow: -1 ms splits into 0 s and
    // -1 ms, which becomes -1 s and 999 ms. The millisecond field thus stays within 0 to 999.
    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t> (seconds);
    std::tm parts {};
    localtime_r (&t, &parts);
    LocalTime out;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon;
    out.dayOfWeek = parts.tm_wday;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = static_cast<std::int32_t> (millis);
    return out;
}

} // namespace KZ
