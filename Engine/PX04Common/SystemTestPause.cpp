#include "PX04Common/SystemTestPause.h"

#include <atomic>
#include <chrono>
#include <thread>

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

void SystemTestPause (int ms)
{
    const double scaled = ms * gScale.load();
    if (scaled > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (static_cast<long long> (scaled * 1000.0)));
}

} // namespace PX04
} // namespace KZ
