#pragma once

#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// Float to integer rounding of the drawing code: halves away from zero. Values
// outside the int32 range report an assertion and give the nearest limit.
std::int32_t RoundFloatToInt (float value) noexcept;
std::int32_t RoundDoubleToInt (double value) noexcept;

// Half away from zero, kept in double (through a 64-bit integer). The sign
// bit decides, so -0.0 rounds as a negative value.
double RoundHalfAwayFromZero (double value) noexcept;

// floor with a relative tolerance of about one double epsilon: a value a hair
// below an integer counts as that integer.
double SnapDown (double value) noexcept;

constexpr double kDoubleEpsilon = 2.220446049250313e-16;

//==============================================================================
// Four float channels, nominally 0..1; only the conversion to an ARGB word
// clamps.
struct Color
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;

    Color() = default;
    Color (float r, float g, float b, float a) : red (r), green (g), blue (b), alpha (a) {}
    static Color FromARGB (std::uint32_t argb)
    {
        Color c;
        c.SetFromARGB (argb);
        return c;
    }

    void SetFromARGB (std::uint32_t argb) noexcept;
    std::uint32_t GetARGB() const noexcept;
    // Skin colour text: "0x" optional, then 2 (alpha), 6 (RGB) or 8 (ARGB)
    // hexadecimal digits; any other length changes nothing.
    Color& SetFromString (const char* text);
    // "0xaarrggbb", each channel x 255 truncated.
    StringT ToString() const;

    bool operator== (const Color& other) const noexcept
    {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }
    bool operator!= (const Color& other) const noexcept { return ! operator== (other); }

    static constexpr float kByteToChannel = 0.003921569f;
};

//==============================================================================
template <class T>
struct PointT
{
    T x = T();
    T y = T();

    PointT() = default;
    PointT (T px, T py) : x (px), y (py) {}

    bool operator== (const PointT& o) const noexcept { return x == o.x && y == o.y; }
    bool operator!= (const PointT& o) const noexcept { return ! operator== (o); }
    PointT operator+ (const PointT& o) const { return PointT (x + o.x, y + o.y); }
    PointT operator- (const PointT& o) const { return PointT (x - o.x, y - o.y); }
    PointT operator-() const { return PointT (-x, -y); }
    PointT& operator+= (const PointT& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }

    static const PointT Zero;
};

template <class T>
struct SizeT
{
    T width = T();
    T height = T();

    SizeT() = default;
    SizeT (T w, T h) : width (w), height (h) {}

    bool operator== (const SizeT& o) const noexcept { return width == o.width && height == o.height; }
    bool operator!= (const SizeT& o) const noexcept { return ! operator== (o); }

    static const SizeT Zero;
    static const SizeT Unit;
};

template <class T>
struct RectT
{
    T x = T();
    T y = T();
    T width = T();
    T height = T();

    RectT() = default;
    RectT (T px, T py, T w, T h) : x (px), y (py), width (w), height (h) {}

    T GetRight() const { return x + width; }
    T GetBottom() const { return y + height; }

    bool operator== (const RectT& o) const noexcept
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!= (const RectT& o) const noexcept { return ! operator== (o); }

    static const RectT Empty;
};

template <class T> const PointT<T> PointT<T>::Zero (0, 0);
template <class T> const SizeT<T> SizeT<T>::Zero (0, 0);
template <class T> const SizeT<T> SizeT<T>::Unit (1, 1);
template <class T> const RectT<T> RectT<T>::Empty (0, 0, 0, 0);

// The overlap of two rectangles; width or height may come out zero or
// negative when they do not overlap.
RectT<double> IntersectRects (const RectT<double>& a, const RectT<double>& b) noexcept;
// The same, answering whether both sides exceed one double epsilon.
bool Intersect (RectT<double>& out, const RectT<double>& a, const RectT<double>& b) noexcept;

//==============================================================================
// A list of points the renderer strokes and caches as a path. Every operation
// that changes the number of points, and the own setters, mark it changed;
// the renderer takes the mark to know when its cached path is stale.
template <class T>
class PolylineT : public Array<PointT<T>>
{
    typedef Array<PointT<T>> Base;

public:
    typedef PointT<T> Point;

    PolylineT() = default;
    // A copy is a new object to the renderer, and an assigned polyline has new
    // points: either starts changed, whatever the source's mark.
    PolylineT (const PolylineT& other) : Base (other), mThickness (other.mThickness) {}
    PolylineT& operator= (const PolylineT& other)
    {
        Base::operator= (other);
        mThickness = other.mThickness;
        mChanged = true;
        return *this;
    }
    ~PolylineT() override = default;

    KZRESULT RemoveAll() override
    {
        mThickness = 1.0f;
        Base::SetCount (0);
        mChanged = true;
        return this->GetCount() == 0 ? KZ_OK : KZ_E_FAIL;
    }
    KZRESULT Insert (std::uint32_t index, const Point& item) override
    {
        mChanged = true;
        return Base::Insert (index, item);
    }
    KZRESULT Add (const Point& item) override
    {
        mChanged = true;
        return Base::Add (item);
    }
    KZRESULT RemoveAt (std::uint32_t index, Point& out) override
    {
        mChanged = true;
        return Base::RemoveAt (index, out);
    }
    KZRESULT SetCount (std::uint32_t count) override
    {
        mChanged = true;
        return Base::SetCount (count);
    }
    KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) override
    {
        mChanged = true;
        return Base::InsertCount (index, count);
    }
    KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) override
    {
        mChanged = true;
        return Base::RemoveRange (index, count);
    }

    // Identifies the object (not its points): the path cache's key. Pointer
    // sized so that no two live polylines share a handle on 64-bit builds.
    static std::uintptr_t GetHandle (const PolylineT& polyline) noexcept
    {
        return reinterpret_cast<std::uintptr_t> (&polyline);
    }

    // flags bit 0: skip a point within half a pixel of the last one.
    void AddPoint (const Point& point, int flags);
    void SetPoint (std::uint32_t index, T x, T y);
    void Close();
    void InsertPolyline (const IArray<Point>& other, const Point& offset, int index);
    void Offset (const Point& delta, int first);
    RectT<T> GetBounds() const;
    void AddArc (const Point& start, const Point& end, const Point& corner);
    void AddRoundRect (const RectT<T>& rect, T radius);
    void AppendMirrored (PolylineT& destination, bool vertical, T axis) const;

    const Point* GetPoints() const { return const_cast<PolylineT*> (this)->Base::GetData(); }

    bool TakeChanged() noexcept
    {
        const bool changed = mChanged;
        mChanged = false;
        return changed;
    }
    bool IsChanged() const noexcept { return mChanged; }

    float GetThickness() const noexcept { return mThickness; }
    void SetThickness (float thickness) noexcept
    {
        if (thickness != mThickness)
        {
            mThickness = thickness;
            mChanged = true;
        }
    }

private:
    float mThickness = 1.0f;
    bool mChanged = true;
};

extern template class PolylineT<float>;
extern template class PolylineT<double>;

} // namespace KZ
