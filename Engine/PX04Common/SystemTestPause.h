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

// ms x the scale, in microseconds: what a test's pause waits
// (LBoardCommandTest::Pause), unless its stop comes first.
long long SystemTestPauseMicroseconds (int ms) noexcept;

} // namespace PX04
} // namespace KZ
