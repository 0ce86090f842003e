/*
 * Holds one process-wide scale, atomic so that threads may set and read it at once, and applies it
 * to pause lengths.
 */
#include "PX04Common/SystemTestPause.h"

#include <atomic>

namespace KZ
{
namespace PX04
{

namespace
{
std::atomic<double> gScale { 1.0 };
}

void SetSystemTestPauseScale (double scale) noexcept
{
    gScale.store (scale);
}

double GetSystemTestPauseScale() noexcept
{
    return gScale.load();
}

long long SystemTestPauseMicroseconds (int ms) noexcept
{
    const double scaled = ms * gScale.load();
    // 10 ms at scale 0.5 gives 5000; a negative product gives 0.
    return scaled > 0 ? static_cast<long long> (scaled * 1000.0) : 0;
}

} // namespace PX04
} // namespace KZ
