/*
 * Runs tables of inputs through two clamping conversions and a tolerant floor. Each row calls the
 * function inside a capture of stderr and compares the returned value exactly. The conversion rows
 * also check if an assertion from MathUtils.cpp was written, so a silent clamp fails as surely as
 * a report on a good value.
 */
#include "Utilities/Computation/MathUtils.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KZ;

TEST (MathUtils, ConversionsSaturateOutsideTheExactRangeWithAReport)
{
    // The limits are plus and minus 8388608 (2^23). The limit itself passes in silence, while
    // 8388609 comes back as 8388608 with a report.
    const struct
    {
        std::int32_t in;
        float out;
        bool reported;
    } ints[] = {
        { 0, 0.0f, false },           { -7, -7.0f, false },         { 8388608, 8388608.0f, false },
        { -8388608, -8388608.0f, false }, { 8388609, 8388608.0f, true }, { INT32_MIN, -8388608.0f, true },
    };
    for (const auto& c : ints)
    {
        float out = 0.0f;
        const std::string written = KZTest::CapturedStderrOf ([&] { out = IntToFloatClamped (c.in); });
        EXPECT_EQ (c.out, out) << c.in;
        EXPECT_EQ (c.reported, KZTest::IsAssertionFrom (written, "MathUtils.cpp")) << c.in << ": " << written;
    }

    // Here the limit is 2^52, and NaN, which has no nearest bound, becomes 0 with a report.
    const struct
    {
        float in;
        double out;
        bool reported;
    } floats[] = {
        { 12.5f, 12.5, false },
        { -0.25f, -0.25, false },
        { 4503599627370496.0f, 4503599627370496.0, false },
        { 1e20f, 4503599627370496.0, true },
        { -std::numeric_limits<float>::infinity(), -4503599627370496.0, true },
        { std::nanf (""), 0.0, true },
    };
    for (const auto& c : floats)
    {
        double out = -1.0;
        const std::string written = KZTest::CapturedStderrOf ([&] { out = FloatToDoubleClamped (c.in); });
        EXPECT_EQ (c.out, out) << c.in;
        EXPECT_EQ (c.reported, KZTest::IsAssertionFrom (written, "MathUtils.cpp")) << c.in << ": " << written;
    }
}

TEST (MathUtils, FloorWithToleranceCountsAHairBelowAsTheInteger)
{
    // The float just below 3 counts as 3, but 2.9 still floors to 2. A value too big for the
    // result type stops at INT32_MAX.
    const struct
    {
        float in;
        std::int32_t out;
    } cases[] = {
        { 0.0f, 0 },     { 2.0f, 2 },   { 2.9f, 2 },     { std::nextafter (3.0f, 0.0f), 3 },
        { -0.5f, -1 },   { -1.0f, -1 }, { -2.25f, -3 },  { 1e10f, INT32_MAX },
    };
    for (const auto& c : cases)
    {
        std::int32_t out = 0;
        KZTest::CapturedStderrOf ([&] { out = FloorWithTolerance (c.in); });
        EXPECT_EQ (c.out, out) << c.in;
    }
}
