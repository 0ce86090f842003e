/*
 * Gives the drawing code its number rounding, rectangle overlap, colour conversion and polyline
 * building. The rounding helpers check the range before casting to an integer, since such a cast
 * is undefined outside it. Shapes are built in layers: a rounded rectangle is four arcs, and an
 * arc feeds its points to AddPoint and then shifts them into place. Changing points sets the mark
 * that tells the renderer its cached path is stale.
 */
#include "Utilities/Graphics/CTTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace KZ
{

namespace
{
template <class F>
std::int32_t RoundToInt32 (F value) noexcept
{
    // Adding a half away from zero and letting the cast cut the fraction rounds 2.5 to 3 and -2.5
    // to -3.
    const double rounded = static_cast<double> (value < F (0) ? value - F (0.5) : value + F (0.5));
    // The bound is one below the smallest int32 because the cast truncates: -2147483648.5 still
    // gives a valid result.
    if (! (rounded > -2147483649.0))
    {
        // NaN lands here too: the smallest value, like any value below range.
        KZ_ASSERT (false);
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= 2147483648.0)
    {
        KZ_ASSERT (false);
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t> (rounded);
}

// A double truncated toward zero through a 64-bit integer; values beyond
// that range saturate instead of overflowing.
double TruncateThrough64 (double value) noexcept
{
    if (! (value > -9.2e18 && value < 9.2e18))
        return std::isnan (value) ? 0.0 : value;
    return static_cast<double> (static_cast<std::int64_t> (value));
}

std::uint32_t ChannelToByte (float channel) noexcept
{
    float v = channel * 255.0f;
    v = v >= 0.0f ? std::trunc (v + 0.5f) : std::trunc (v - 0.5f);
    if (v > 255.0f)
        v = 255.0f;
    // A negated test, so that NaN, which slips past the upper clamp, ends as 0 like negative
    // values.
    if (! (v >= 0.0f))
        v = 0.0f;
    return static_cast<std::uint32_t> (v);
}

// Integer part of channel x 255; wider values are clamped to the int range
// only to keep the conversion defined.
int ChannelToTruncatedInt (float channel) noexcept
{
    // No half is added here, so 0.5 gives 127 where ChannelToByte gives 128.
    const double v = static_cast<double> (channel * 255.0f);
    if (! (v > -2147483648.0))
        return std::numeric_limits<int>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    return static_cast<int> (v);
}

std::int32_t Wrap32 (std::int64_t v) noexcept
{
    // Keeps the low 32 bits, so sums past the int32 range wrap instead of being undefined:
    // 2147483648 becomes -2147483648.
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (static_cast<std::uint64_t> (v)));
}

std::int32_t ToFixed (double c) noexcept
{
    // 16.16 fixed point: 1.5 becomes 98304. Coordinates from 32768 up wrap, and NaN or huge values
    // give 0.
    const double f = c * 65536.0;
    if (! (f > -9.2e18 && f < 9.2e18))
        return 0;
    return Wrap32 (static_cast<std::int64_t> (f));
}

template <class T>
T TruncCoordinate (T value) noexcept
{
    if constexpr (std::is_floating_point<T>::value)
        return std::trunc (value);
    else
        return value;
}
} // namespace

std::int32_t RoundFloatToInt (float value) noexcept { return RoundToInt32 (value); }
std::int32_t RoundDoubleToInt (double value) noexcept { return RoundToInt32 (value); }

double RoundHalfAwayFromZero (double value) noexcept
{
    return TruncateThrough64 (std::signbit (value) ? value - 0.5 : value + 0.5);
}

double SnapDown (double x) noexcept
{
    if (x >= 0.0)
        return TruncateThrough64 (x + x * kDoubleEpsilon);
    // Truncation goes toward zero, so negatives are first lowered by nearly 1: -2.5 becomes -3.5
    // and then -3. The x * kDoubleEpsilon part keeps the sum for -3.0 just above -4, so an exact
    // integer stays itself.
    return TruncateThrough64 (x - (x * kDoubleEpsilon + 1.0));
}

RectT<double> IntersectRects (const RectT<double>& a, const RectT<double>& b) noexcept
{
    RectT<double> r;
    r.x = std::max (a.x, b.x);
    r.y = std::max (a.y, b.y);
    // The nearer right edge minus the farther left one: spans 0..10 and 6..16 give 4, spans 0..10
    // and 12..20 give -2.
    r.width = std::min (a.x + a.width, b.x + b.width) - r.x;
    r.height = std::min (a.y + a.height, b.y + b.height) - r.y;
    return r;
}

bool Intersect (RectT<double>& out, const RectT<double>& a, const RectT<double>& b) noexcept
{
    out = IntersectRects (a, b);
    return out.width > kDoubleEpsilon && out.height > kDoubleEpsilon;
}

//==============================================================================
void Color::SetFromARGB (std::uint32_t argb) noexcept
{
    alpha = static_cast<float> ((argb >> 24) & 0xFF) * kByteToChannel;
    red = static_cast<float> ((argb >> 16) & 0xFF) * kByteToChannel;
    green = static_cast<float> ((argb >> 8) & 0xFF) * kByteToChannel;
    blue = static_cast<float> (argb & 0xFF) * kByteToChannel;
}

std::uint32_t Color::GetARGB() const noexcept
{
    return ChannelToByte (alpha) << 24 | ChannelToByte (red) << 16 | ChannelToByte (green) << 8 | ChannelToByte (blue);
}

Color& Color::SetFromString (const char* text)
{
    if (text == nullptr)
        return *this;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;

    const std::size_t n = std::strlen (text);
    unsigned long v = 0;
    if (std::sscanf (text, "%8lx", &v) != 1)
        v = 0;

    switch (n)
    {
        case 2:
            alpha = static_cast<float> (v & 0xFF) * kByteToChannel;
            break;
        // Alpha keeps its value, so six digits on a default Color, whose alpha is 0, leave it
        // transparent.
        case 6:
            red = static_cast<float> ((v >> 16) & 0xFF) * kByteToChannel;
            green = static_cast<float> ((v >> 8) & 0xFF) * kByteToChannel;
            blue = static_cast<float> (v & 0xFF) * kByteToChannel;
            break;
        case 8:
            SetFromARGB (static_cast<std::uint32_t> (v));
            break;
        default:
            break;
    }
    return *this;
}

StringT Color::ToString() const
{
    return StringT::Format ("0x%02x%02x%02x%02x", ChannelToTruncatedInt (alpha), ChannelToTruncatedInt (red),
                            ChannelToTruncatedInt (green), ChannelToTruncatedInt (blue));
}

//==============================================================================
template <class T>
void PolylineT<T>::AddPoint (const Point& point, int flags)
{
    const std::uint32_t count = this->GetCount();
    if ((flags & 1) != 0 && count > 0)
    {
        const Point& last = this->GetAtConst (count - 1);
        const double x = static_cast<double> (point.x), y = static_cast<double> (point.y);
        const double lx = static_cast<double> (last.x), ly = static_cast<double> (last.y);
        // The window is half open: for a new x of 10, a last x of 9.5 can skip the point but 10.5
        // cannot. A skipped point leaves the change mark alone.
        if (x - 0.5 <= lx && lx < x + 0.5 && y - 0.5 <= ly && ly < y + 0.5)
            return;
    }
    mChanged = true;
    Base::Add (point);
}

template <class T>
void PolylineT<T>::SetPoint (std::uint32_t index, T x, T y)
{
    if (index >= this->GetCount())
    {
        KZ_ASSERT (false);
        return;
    }
    this->GetAt (index) = Point (x, y);
    mChanged = true;
}

template <class T>
void PolylineT<T>::Close()
{
    if (this->GetCount() == 0)
        return;
    const Point first = this->GetAtConst (0);
    // Uses Add, not AddPoint with the skip flag, so the closing point is appended even when the
    // last point already equals the first.
    Add (first);
}

template <class T>
void PolylineT<T>::InsertPolyline (const IArray<Point>& other, const Point& offset, int index)
{
    const std::uint32_t at = index < 0 ? this->GetCount() : static_cast<std::uint32_t> (index);
    const std::uint32_t n = other.GetCount();
    // Copied first: other may be this very polyline.
    std::vector<Point> points;
    points.reserve (n);
    for (std::uint32_t i = 0; i < n; ++i)
        points.push_back (other.GetAtConst (i) + offset);

    if (InsertCount (at, n) < 0)
    {
        KZ_ASSERT (false);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        this->GetAt (at + i) = points[i];
}

template <class T>
void PolylineT<T>::Offset (const Point& delta, int first)
{
    const int count = static_cast<int> (this->GetCount());
    // The index is signed so the loop can end below 0; a negative first therefore moves the whole
    // polyline.
    for (int i = count - 1; i >= first && i >= 0; --i)
        this->GetAt (static_cast<std::uint32_t> (i)) += delta;
    mChanged = true;
}

template <class T>
RectT<T> PolylineT<T>::GetBounds() const
{
    const std::uint32_t n = this->GetCount();
    if (n == 0)
        return RectT<T> (0, 0, 0, 0);
    const Point& p0 = this->GetAtConst (0);
    T minX = p0.x, maxX = p0.x, minY = p0.y, maxY = p0.y;
    for (std::uint32_t i = 1; i < n; ++i)
    {
        const Point& p = this->GetAtConst (i);
        // Both limits start from point 0, so a value below the minimum cannot also exceed the
        // maximum and the else is enough.
        if (p.x < minX)
            minX = p.x;
        else if (p.x > maxX)
            maxX = p.x;
        if (p.y < minY)
            minY = p.y;
        else if (p.y > maxY)
            maxY = p.y;
    }
    return RectT<T> (minX, minY, maxX - minX, maxY - minY);
}

template <class T>
void PolylineT<T>::AddArc (const Point& start, const Point& end, const Point& corner)
{
    // Seven points of a quarter circle by a fixed-point rotation recurrence
    // (about 14.36 degrees a step), relative to the arc's own origin.
    const Point origin (TruncCoordinate (std::min (start.x, end.x)), TruncCoordinate (std::min (start.y, end.y)));
    const int first = static_cast<int> (this->GetCount());

    const double ox = static_cast<double> (origin.x), oy = static_cast<double> (origin.y);
    // Working relative to the origin keeps the values small enough for 16.16, where a coordinate
    // of 40000 would wrap.
    const std::int32_t a[2] = { ToFixed (static_cast<double> (start.x) - ox), ToFixed (static_cast<double> (start.y) - oy) };
    const std::int32_t b[2] = { ToFixed (static_cast<double> (end.x) - ox), ToFixed (static_cast<double> (end.y) - oy) };
    const std::int32_t c[2] = { ToFixed (static_cast<double> (corner.x) - ox), ToFixed (static_cast<double> (corner.y) - oy) };

    std::int32_t d[2], s[2], base[2];
    for (int axis = 0; axis < 2; ++axis)
    {
        // base becomes the circle's centre, start + end - corner, plus half a pixel. d is the
        // vector from the centre to the current point; s is the one a quarter turn ahead, started
        // half a step behind. For start (0,10), end (10,0) and corner (0,0), base is (10.5,10.5),
        // the first point (0.5,10.5) and the second about (0.81,8.02).
        d[axis] = Wrap32 (std::int64_t (c[axis]) - b[axis]);
        const std::int32_t e = Wrap32 (std::int64_t (c[axis]) - a[axis]);
        s[axis] = Wrap32 (std::int64_t (e) - (e >> 7) - (e >> 15) - (e >> 22) + (d[axis] >> 3));
        base[axis] = Wrap32 (std::int64_t (a[axis]) - d[axis] + 0x8000);
    }

    // Step 0 gives the start and step 6 lies about 86 degrees along, so end itself is not added.
    for (int step = 0; step < 7; ++step)
    {
        const double px = static_cast<double> (Wrap32 (std::int64_t (base[0]) + d[0])) / 65536.0;
        const double py = static_cast<double> (Wrap32 (std::int64_t (base[1]) + d[1])) / 65536.0;
        AddPoint (Point (static_cast<T> (px), static_cast<T> (py)), 1);
        for (int axis = 0; axis < 2; ++axis)
        {
            // s is updated first and d must use the new s; taking both from the old values would
            // widen the circle at every step.
            s[axis] = Wrap32 (std::int64_t (s[axis]) - (d[axis] >> 2));
            d[axis] = Wrap32 (std::int64_t (d[axis]) + (s[axis] >> 2));
        }
    }

    Offset (origin, first);
}

template <class T>
void PolylineT<T>::AddRoundRect (const RectT<T>& rect, T r)
{
    const T x = rect.x, y = rect.y;
    // The far edges are the last pixel inside: x 0 and width 100 give 99. The arcs run clockwise
    // on screen, and joining them makes the straight sides. Close returns to point 0, so the
    // polyline should be empty beforehand.
    const T right = rect.x + rect.width - 1;
    const T bottom = rect.y + rect.height - 1;
    AddArc (Point (x, y + r), Point (x + r, y), Point (x, y));
    AddArc (Point (right - r, y), Point (right, y + r), Point (right, y));
    AddArc (Point (right, bottom - r), Point (right - r, bottom), Point (right, bottom));
    AddArc (Point (x + r, bottom), Point (x, bottom - r), Point (x, bottom));
    Close();
}

template <class T>
void PolylineT<T>::AppendMirrored (PolylineT& destination, bool vertical, T axis) const
{
    // Copied first: destination may be this polyline.
    std::vector<Point> points;
    // Walks backwards so the mirrored half carries on from the end of the outline; with axis 50 an
    // x of 30 becomes 70.
    for (std::uint32_t i = this->GetCount(); i-- > 0;)
        points.push_back (this->GetAtConst (i));
    for (Point p : points)
    {
        if (vertical)
            p.y = 2 * axis - p.y;
        else
            p.x = 2 * axis - p.x;
        destination.AddPoint (p, 0);
    }
}

// The member bodies are visible only in this source, so another coordinate type needs its own line
// here to link.
template class PolylineT<float>;
template class PolylineT<double>;

} // namespace KZ
