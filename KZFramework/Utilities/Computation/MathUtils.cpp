/*
 * Converts between number types by clamping to a limit and reporting an assertion instead of
 * overflowing. NaN would slip through the range comparisons, so it is caught ahead of them and
 * gives 0.
 */
#include "Utilities/Computation/MathUtils.h"

#include "ObjectBase/Assertion.h"

#include <cmath>

namespace KZ
{

namespace
{
constexpr float kFloatIntLimit = 8388608.0f;           // 2^23
constexpr double kDoubleIntLimit = 4503599627370496.0; // 2^52
constexpr float kFloatEpsilon = 1.1920929e-7f;         // 2^-23

template <class T>
T Saturate (T value, T limit) noexcept
{
    if (value < -limit)
    {
        KZ_ASSERT (false);
        return -limit;
    }
    if (value > limit)
    {
        KZ_ASSERT (false);
        return limit;
    }
    return value;
}

std::int32_t TruncateToInt (double value) noexcept
{
    if (std::isnan (value))
    {
        KZ_ASSERT (false);
        return 0;
    }
    // The range is checked before the cast, because converting an out-of-range double to int is
    // undefined.
    const double truncated = std::trunc (value);
    if (truncated < -2147483648.0)
    {
        KZ_ASSERT (false);
        return INT32_MIN;
    }
    if (truncated > 2147483647.0)
    {
        KZ_ASSERT (false);
        return INT32_MAX;
    }
    return static_cast<std::int32_t> (truncated);
}
} // namespace

float IntToFloatClamped (std::int32_t value) noexcept
{
    return static_cast<float> (Saturate (static_cast<std::int64_t> (value), static_cast<std::int64_t> (kFloatIntLimit)));
}

double FloatToDoubleClamped (float value) noexcept
{
    if (std::isnan (value))
    {
        KZ_ASSERT (false);
        return 0.0;
    }
    return Saturate (static_cast<double> (value), kDoubleIntLimit);
}

std::int32_t FloorWithTolerance (float value) noexcept
{
    if (value >= 0.0f)
        return TruncateToInt (static_cast<double> (value + value * kFloatEpsilon));
    // For -2.5 this truncates about -3.4999997 to -3; for -2 the epsilon term lifts -3 to about
    // -2.9999998, which truncates to -2.
    return TruncateToInt (static_cast<double> (value - 1.0f - value * kFloatEpsilon));
}

} // namespace KZ
