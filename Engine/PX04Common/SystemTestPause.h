#pragma once

namespace KZ
{
namespace PX04
{

// The fixed pauses of the system tests (device waits, settling after a
// multiplexer switch) run at this scale; tests shorten them. Waits still
// count their own time in whole steps, so what they log stays the same.
void SetSystemTestPauseScale (double scale) noexcept;
double GetSystemTestPauseScale() noexcept;

// Sleeps ms x the scale.
void SystemTestPause (int ms);

} // namespace PX04
} // namespace KZ
