/*
 * Turns relative millisecond waits into absolute times and reads the same clock as a plain
 * millisecond count.
 */
#include "Utilities/Threading/Deadline.h"

namespace KZ
{

timespec AddMilliseconds (const timespec& time, unsigned ms) noexcept
{
    timespec result = time;
    result.tv_sec += static_cast<time_t> (ms / 1000u);
    result.tv_nsec += static_cast<long> (ms % 1000u) * 1000000L;
    // One pass is enough for a normalized time: 0.7 s plus 2500 ms gives 2 s and 1200000000 ns,
    // carried to 3 s and 200000000 ns.
    while (result.tv_nsec > 999999999L)
    {
        result.tv_nsec -= 1000000000L;
        ++result.tv_sec;
    }
    return result;
}

timespec DeadlineAfter (unsigned ms) noexcept
{
    timespec now {};
    clock_gettime (kWaitClock, &now);
    return AddMilliseconds (now, ms);
}

std::uint32_t GetMillisecondCounter() noexcept
{
    timespec now {};
    clock_gettime (kWaitClock, &now);
    return static_cast<std::uint32_t> (static_cast<std::uint64_t> (now.tv_sec) * 1000u
                                       + static_cast<std::uint64_t> (now.tv_nsec) / 1000000u);
}

} // namespace KZ
