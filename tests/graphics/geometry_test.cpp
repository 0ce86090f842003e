/*
 * Checks the value types behind drawing: conversion between float colours, ARGB words and text,
 * the rounding helpers, and polylines. Many tests are tables of inputs and exact results, chosen
 * at halves, limits and window edges where a small change of rule would show. The polyline tests
 * also follow the changed flag, which TakeChanged reads and clears in one step, so they call it
 * first to discard what the setup left behind.
 */
#include "Utilities/Graphics/CTTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace KZ;

namespace
{
// Pairs a float colour with its word, alpha in the top byte, then red, green and blue.
struct ArgbCase
{
    Color color;
    std::uint32_t argb;
};

TEST (ColorTest, ArgbWordsRoundHalvesAwayFromZeroAndClamp)
{
    // Channels are clamped and scaled by 255: 1.2 gives FF and -0.1 gives 00. In the last case
    // 0.998 * 255 is 254.49, so FE, and 0.002 * 255 is 0.51, so 01.
    const ArgbCase cases[] = {
        { Color (1.0f, 0.0f, 0.0f, 0.5019608f), 0x80FF0000u },
        { Color (1.2f, 0.0f, -0.1f, 1.0f), 0xFFFF0000u },
        { Color (0.5f, 0.0f, 0.0f, 1.0f), 0xFF800000u }, // 127.5 -> 128
        { Color (0.0f, 0.0f, 0.0f, 0.0f), 0x00000000u },
        { Color (0.0f, 0.0f, 1.0f, 0.0f), 0x000000FFu },
        { Color (0.001f, 0.998f, 0.002f, 1.0f), 0xFF00FE01u },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.argb, c.color.GetARGB()) << std::hex << c.argb;
}

TEST (ColorTest, FromArgbUsesTheSingleByteFactor)
{
    Color c;
    c.SetFromARGB (0x80FF0000u);
    EXPECT_EQ (1.0f, c.red);
    EXPECT_EQ (0.0f, c.green);
    EXPECT_EQ (0.0f, c.blue);
    // An exact comparison on purpose: it pins the multiplication by this one factor, where the
    // next line only asks for a close value.
    EXPECT_EQ (128.0f * 0.003921569f, c.alpha);
    EXPECT_NEAR (0.5019608f, c.alpha, 1e-7f);
    EXPECT_EQ (0x80FF0000u, c.GetARGB());

    // Each byte must survive the trip to float and back, because the rounding in GetARGB absorbs
    // the small error of the factor.
    for (std::uint32_t argb : { 0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0x7F80FE01u })
        EXPECT_EQ (argb, Color::FromARGB (argb).GetARGB());
}

// The text form cuts off where GetARGB rounds: 0.5 * 255 is 127.5, printed as 7f, while the word
// for the same channel holds 80.
TEST (ColorTest, TextFormTruncatesChannels)
{
    EXPECT_STREQ ("0xffffffff", Color (1, 1, 1, 1).ToString().GetCString());
    EXPECT_STREQ ("0x7f000000", Color (0, 0, 0, 0.5f).ToString().GetCString());
    EXPECT_STREQ ("0x00ff7f00", Color (1, 0.5f, 0, 0).ToString().GetCString());
}

// The expected colour is what is left after parsing into a preset colour, so channels the text
// does not set keep their preset values.
struct ParseCase
{
    const char* text;
    Color expected;
};

// The number of digits after an optional 0x or 0X decides what is set: two set alpha alone, six
// set red, green and blue and keep alpha, eight set all four. The other lengths here change
// nothing. Two characters that are not hex digits count as zero, so "zz" clears alpha.
TEST (ColorTest, ParsesSkinColourTexts)
{
    const Color start (0.25f, 0.5f, 0.75f, 1.0f);
    const float k = Color::kByteToChannel;
    const ParseCase cases[] = {
        { "0x80", Color (0.25f, 0.5f, 0.75f, 0x80 * k) },
        { "FF0000", Color (1.0f, 0.0f, 0.0f, 1.0f) },
        { "0xFF0000", Color (1.0f, 0.0f, 0.0f, 1.0f) },
        { "0XffFF0000", Color (1.0f, 0.0f, 0.0f, 1.0f) },
        { "0x00FF0000", Color (1.0f, 0.0f, 0.0f, 0.0f) },
        { "12345", start },
        { "", start },
        { "0x", start },
        { "0x123456789", start },
        { "zz", Color (0.25f, 0.5f, 0.75f, 0.0f) },
    };
    for (const auto& c : cases)
    {
        Color color = start;
        color.SetFromString (c.text);
        EXPECT_EQ (c.expected, color) << c.text;
    }

    Color unchanged = start;
    unchanged.SetFromString (nullptr);
    EXPECT_EQ (start, unchanged);

    // The skin loader parses into an all-zero colour.
    EXPECT_EQ (0x00FF0000u, Color().SetFromString ("0xFF0000").GetARGB());
    // Starting from zero, six digits above leave alpha at 0, while eight digits set it, so a skin
    // colour is opaque only when its text says so.
    EXPECT_EQ (0xFFFF0000u, Color().SetFromString ("0xFFFF0000").GetARGB());
}

TEST (RoundingTest, HalvesGoAwayFromZero)
{
    const struct
    {
        double in;
        std::int32_t out;
    } cases[] = { { 0.5, 1 }, { -0.5, -1 }, { 1.49, 1 }, { 2.5, 3 }, { -2.5, -3 }, { -0.4, 0 }, { 0.0, 0 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.out, RoundDoubleToInt (c.in)) << c.in;
        // None of the inputs that float cannot hold exactly lies near a half, so both widths must
        // agree.
        EXPECT_EQ (c.out, RoundFloatToInt (static_cast<float> (c.in))) << c.in;
        EXPECT_EQ (static_cast<double> (c.out), RoundHalfAwayFromZero (c.in)) << c.in;
    }
    EXPECT_EQ (0.0, RoundHalfAwayFromZero (-0.0));
    EXPECT_EQ (-1.0, RoundHalfAwayFromZero (-0.5));
    testing::internal::CaptureStderr();
    // Values outside the 32-bit range are clamped to its nearest limit and reported as an
    // assertion on stderr; the program carries on.
    EXPECT_EQ (2147483647, RoundDoubleToInt (1e12));
    EXPECT_EQ (-2147483647 - 1, RoundDoubleToInt (-1e12));
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("Assertion"));
}

TEST (RoundingTest, SnapDownIsFloorWithTolerance)
{
    // The first value is one step of double below 1 and counts as 1, where a plain floor gives 0.
    // The allowance is narrow: -3.0000000000000004 still goes down to -4.
    const struct
    {
        double in, out;
    } cases[] = { { 0.9999999999999999, 1.0 }, { -0.5, -1.0 }, { 2.5, 2.0 }, { 3.0, 3.0 }, { -3.0, -3.0 }, { -2.9999999999999996, -3.0 }, { -3.0000000000000004, -4.0 }, { 0.0, 0.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (c.out, SnapDown (c.in)) << c.in;
}

TEST (GeometryTest, SharedConstants)
{
    EXPECT_EQ (SizeT<float> (1.0f, 1.0f), SizeT<float>::Unit);
    EXPECT_EQ (RectT<float> (0, 0, 0, 0), RectT<float>::Empty);
    EXPECT_EQ (PointT<double> (0, 0), PointT<double>::Zero);
    EXPECT_EQ (SizeT<long> (1, 1), SizeT<long>::Unit);
}

//==============================================================================
TEST (PolylineTest, ChangedFlagAndThickness)
{
    PolylineT<float> p;
    // A new polyline starts out as changed; the first call returns that and clears it, so the
    // second returns false.
    EXPECT_TRUE (p.TakeChanged());
    EXPECT_FALSE (p.TakeChanged());
    // Thickness starts at 1, so setting 1 again is not a change.
    p.SetThickness (1.0f);
    EXPECT_FALSE (p.TakeChanged());
    p.SetThickness (2.0f);
    EXPECT_TRUE (p.TakeChanged());

    // Every count-changing operation marks it; element writes do not.
    p.Add (PointT<float> (1, 1));
    EXPECT_TRUE (p.TakeChanged());
    // Writing through GetAt bypasses the flag; SetPoint is the way to move a point and have it
    // noticed.
    p.GetAt (0).x = 5;
    EXPECT_FALSE (p.TakeChanged());
    PointT<float> out;
    p.RemoveLast (out);
    EXPECT_TRUE (p.TakeChanged());
    p.SetCount (3);
    EXPECT_TRUE (p.TakeChanged());

    p.SetThickness (3.0f);
    // Besides the points, RemoveAll resets the thickness from 3 to 1.
    EXPECT_EQ (KZ_OK, p.RemoveAll());
    EXPECT_EQ (0u, p.GetCount());
    EXPECT_EQ (1.0f, p.GetThickness());
    EXPECT_TRUE (p.TakeChanged());
}

// With the check on, a point is skipped when the last one minus the new one lies in [-0.5, 0.5) on
// both axes. For (10, 5), a last x of 9.5 is near enough and 10.5 is not.
TEST (PolylineTest, AddPointSkipsNearDuplicatesInAHalfOpenWindow)
{
    const struct
    {
        PointT<float> last;
        bool appended;
    } cases[] = {
        { { 9.5f, 5.0f }, false },
        { { 10.4f, 5.2f }, false },
        { { 10.5f, 5.0f }, true },
        { { 10.0f, 5.5f }, true },
        { { 10.0f, 4.5f }, false },
    };
    for (const auto& c : cases)
    {
        PolylineT<float> p;
        p.AddPoint (c.last, 0);
        p.TakeChanged();
        p.AddPoint (PointT<float> (10.0f, 5.0f), 1);
        EXPECT_EQ (c.appended ? 2u : 1u, p.GetCount()) << c.last.x << "," << c.last.y;
        EXPECT_EQ (c.appended, p.TakeChanged());

        // With 0 as the second argument the same points are appended without the check.
        PolylineT<float> always;
        always.AddPoint (c.last, 0);
        always.AddPoint (PointT<float> (10.0f, 5.0f), 0);
        EXPECT_EQ (2u, always.GetCount());
    }
}

TEST (PolylineTest, CloseSetPointBoundsOffsetMirror)
{
    PolylineT<double> p;
    // Closing an empty polyline adds nothing, since there is no first point to repeat.
    p.Close();
    EXPECT_EQ (0u, p.GetCount());
    EXPECT_EQ (RectT<double> (0, 0, 0, 0), p.GetBounds());

    p.AddPoint ({ 3, 4 }, 0);
    p.AddPoint ({ 1, 9 }, 0);
    EXPECT_EQ (RectT<double> (1, 4, 2, 5), p.GetBounds());
    p.AddPoint ({ 2, 2 }, 0);
    p.Close();
    ASSERT_EQ (4u, p.GetCount());
    EXPECT_EQ (p.GetAt (0), p.GetAt (3));

    p.TakeChanged();
    testing::internal::CaptureStderr();
    // Index 4 is one past the end of four points: the call is reported, writes nothing and leaves
    // the flag clear.
    p.SetPoint (4, 7, 7);
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("CTTypes"));
    EXPECT_FALSE (p.TakeChanged());
    p.SetPoint (1, 7, 8);
    EXPECT_EQ (PointT<double> (7, 8), p.GetAt (1));
    EXPECT_TRUE (p.TakeChanged());

    // Moves the points from index 2 on: (2, 2) becomes (12, 1) and the closing point (13, 3), so
    // the outline no longer ends where it starts.
    p.Offset ({ 10, -1 }, 2);
    EXPECT_EQ (PointT<double> (3, 4), p.GetAt (0));
    EXPECT_EQ (PointT<double> (12, 1), p.GetAt (2));
    EXPECT_EQ (PointT<double> (13, 3), p.GetAt (3));

    PolylineT<double> mirrored;
    mirrored.AddPoint ({ 0, 0 }, 0);
    // Appends to its argument and leaves p alone. With true, y is reflected about 10, so 3 becomes
    // 20 - 3 = 17; with false, x is reflected.
    p.AppendMirrored (mirrored, true, 10.0);
    ASSERT_EQ (5u, mirrored.GetCount());
    EXPECT_EQ (PointT<double> (13, 17), mirrored.GetAt (1)); // last point first, y reflected
    EXPECT_EQ (PointT<double> (3, 16), mirrored.GetAt (4));
    PolylineT<double> horizontal;
    p.AppendMirrored (horizontal, false, 0.0);
    EXPECT_EQ (PointT<double> (-3, 4), horizontal.GetAt (3));
}

TEST (PolylineTest, InsertPolylineMovesPointsByTheOffset)
{
    PolylineT<float> p;
    p.AddPoint ({ 0, 0 }, 0);
    p.AddPoint ({ 9, 9 }, 0);
    PolylineT<float> other;
    other.AddPoint ({ 1, 2 }, 0);
    other.AddPoint ({ 3, 4 }, 0);
    p.TakeChanged();
    p.InsertPolyline (other, { 10, 20 }, 1);
    ASSERT_EQ (4u, p.GetCount());
    EXPECT_EQ (PointT<float> (11, 22), p.GetAt (1));
    EXPECT_EQ (PointT<float> (13, 24), p.GetAt (2));
    EXPECT_EQ (PointT<float> (9, 9), p.GetAt (3));
    EXPECT_TRUE (p.TakeChanged());
    // Index -1 stands for the end. Source and target are the same object, so the points must be
    // read correctly while the array grows from 4 to 8.
    p.InsertPolyline (p, { 0, 0 }, -1); // itself, at the end
    EXPECT_EQ (8u, p.GetCount());
    EXPECT_EQ (PointT<float> (9, 9), p.GetAt (7));
}

TEST (PolylineTest, ArcPointsLieOnTheCircle)
{
    PolylineT<double> p;
    // The third point is not the centre: these arguments give a circle of radius 100 about (100,
    // 100), moved half a pixel to (100.5, 100.5).
    p.AddArc ({ 0, 100 }, { 100, 0 }, { 0, 0 });
    ASSERT_EQ (7u, p.GetCount());
    EXPECT_EQ (PointT<double> (0.5, 100.5), p.GetAt (0));
    for (std::uint32_t i = 0; i < 7; ++i)
    {
        const double dx = p.GetAt (i).x - 100.5, dy = p.GetAt (i).y - 100.5;
        EXPECT_NEAR (100.0, std::sqrt (dx * dx + dy * dy), 0.2) << i;
    }
    // Runs towards the end point: the seventh about 86 degrees on.
    const double angle = std::atan2 (p.GetAt (6).y - 100.5, p.GetAt (6).x - 100.5) * 180.0 / M_PI;
    // The arc starts at the left, at 180 degrees, and heads for the top at -90. It stops short of
    // the end point, so -94 is expected.
    EXPECT_NEAR (-94.0, angle, 3.0);
}

TEST (PolylineTest, RoundRectOutline)
{
    PolylineT<float> p;
    p.AddRoundRect (RectT<float> (0, 0, 100, 50), 10);
    // Four corners of seven points each, plus the closing point. Indices 0, 7, 14 and 21 start the
    // corners, each half a pixel inside the rectangle.
    ASSERT_EQ (29u, p.GetCount());
    EXPECT_EQ (PointT<float> (0.5f, 10.5f), p.GetAt (0));
    EXPECT_EQ (PointT<float> (89.5f, 0.5f), p.GetAt (7));
    EXPECT_EQ (PointT<float> (99.5f, 39.5f), p.GetAt (14));
    EXPECT_EQ (PointT<float> (10.5f, 49.5f), p.GetAt (21));
    EXPECT_EQ (p.GetAt (0), p.GetAt (28));

    PolylineT<float> square;
    square.AddRoundRect (RectT<float> (0, 0, 10, 10), 0);
    ASSERT_EQ (2u, square.GetCount());
    EXPECT_EQ (PointT<float> (0.5f, 0.5f), square.GetAt (0));
    EXPECT_EQ (PointT<float> (0.5f, 0.5f), square.GetAt (1));
}

TEST (PolylineTest, HandlesArePointerSized)
{
    static_assert (sizeof (PolylineT<float>::GetHandle (std::declval<PolylineT<float>&>())) == sizeof (void*), "");
    PolylineT<float> a, b;
    EXPECT_NE (PolylineT<float>::GetHandle (a), PolylineT<float>::GetHandle (b));
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (&a), PolylineT<float>::GetHandle (a));
}
} // namespace
