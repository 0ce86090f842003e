#pragma once

#include <cstdint>

namespace KZ
{

// Numeric conversions of the drawing and layout code. A value outside the
// target's range reports an assertion and gives the nearest limit.

// int32 to float, limited to +-2^23 so that every result is exact.
float IntToFloatClamped (std::int32_t value) noexcept;
// float to double, limited to +-2^52 (the integers a double holds exactly).
double FloatToDoubleClamped (float value) noexcept;

// The integer part of a value nudged by a relative float epsilon away from
// the integer below it, so that a value a hair below an integer counts as
// that integer: x + x * 2^-23 for x >= 0, x - 1 - x * 2^-23 (toward zero)
// below.
std::int32_t FloorWithTolerance (float value) noexcept;

} // namespace KZ
