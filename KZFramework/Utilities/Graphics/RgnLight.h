#pragma once

#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Storage/Iterable.h"

#include <cstdint>

namespace KZ
{

// A rectangle by its edges; right and bottom are exclusive.
struct RgnRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    RgnRect() = default;
    RgnRect (std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) : left (l), top (t), right (r), bottom (b) {}

    bool IsEmpty() const noexcept { return left >= right || top >= bottom; }
    // Touching rectangles do not overlap; an empty one overlaps nothing.
    bool Overlaps (const RgnRect& other) const noexcept;

    bool operator== (const RgnRect& o) const noexcept
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!= (const RgnRect& o) const noexcept { return ! operator== (o); }
};

struct RgnNode
{
    RgnRect rect;
    RgnNode* next;
};

//==============================================================================
// A set of pixels as a singly linked list of disjoint rectangles. Nodes come
// from one process-wide pool of 512 (under a mutex) with the heap as overflow,
// so regions rebuilt at every repaint cost no heap traffic. A region has no
// lock of its own: its owner serialises access.
class RgnLight
{
public:
    RgnLight() = default;
    ~RgnLight() { Clear(); }

    RgnLight (const RgnLight&) = delete;
    RgnLight& operator= (const RgnLight&) = delete;

    void AddRect (const RgnRect& rect);
    // Copies of the other's rectangles go to the front, in reverse order;
    // overlaps are not removed.
    void AddRegion (const RgnLight& other);
    void SubtractRect (const RgnRect& rect, RgnLight* removed = nullptr);
    void SubtractRegion (const RgnLight& other, RgnLight* removed = nullptr);
    void Intersect (const RgnLight& other);
    void Offset (std::int32_t dx, std::int32_t dy);
    void Clear();
    // Never leaves more rectangles than it was given.
    void Optimize();

    std::uint32_t GetCount() const noexcept;
    bool IsEmpty() const noexcept { return mFirst == nullptr; }
    bool GetBounds (RgnRect& bounds) const noexcept;
    void GetRects (IArray<RectT<long>>& rects) const;
    bool IntersectsRect (const RgnRect& rect) const noexcept;
    bool IntersectsRectD (const RectT<double>& rect, const PointT<double>& offset) const noexcept;
    bool Equals (const RgnLight& other) const noexcept;
    void RemoveNode (RgnNode* node);

    const RgnNode* GetFirst() const noexcept { return mFirst; }
    RgnNode* GetFirst() noexcept { return mFirst; }

    // The node pool, for diagnostics and tests.
    static std::uint32_t GetPoolFreeCount() noexcept;
    static std::uint32_t GetPoolCapacity() noexcept;
    static bool IsPoolNode (const RgnNode* node) noexcept;

private:
    void OptimizeInPlace();
    void Push (const RgnRect& rect);
    void PushNode (RgnNode* node) noexcept;

    RgnNode* mFirst = nullptr;
};

} // namespace KZ
