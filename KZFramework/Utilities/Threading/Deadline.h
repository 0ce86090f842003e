#pragma once

#include <cstdint>
#include <ctime>

namespace KZ
{

// Every timed wait of the framework measures against CLOCK_MONOTONIC: the
// application sets the real-time clock, and a wall-clock step must neither
// stretch a join nor cut a wait short.
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;

// time plus ms milliseconds, nanoseconds carried into the seconds.
timespec AddMilliseconds (const timespec& time, unsigned ms) noexcept;

// The absolute time ms milliseconds from now on kWaitClock.
timespec DeadlineAfter (unsigned ms) noexcept;

// Milliseconds of kWaitClock, wrapping at 32 bits: for measuring elapsed time.
std::uint32_t GetMillisecondCounter() noexcept;

} // namespace KZ
