/*
 * Does set arithmetic on regions held as linked lists of rectangles, with nodes drawn from a
 * shared pool. NewNode and FreeNode hide whether a node is a pool slot or heap memory, and they
 * hold the pool mutex per node, not across a whole region operation. SubtractRect is the central
 * step: AddRect uses it to keep the list disjoint, and Intersect collects the parts it cuts out.
 * Optimize sorts the list, cuts it into bands, then joins neighbours sideways and downwards, each
 * stage relying on the order the one before leaves.
 */
#include "Utilities/Graphics/RgnLight.h"

#include "Utilities/Threading/Mutex.h"

#include <algorithm>
#include <cmath>

namespace KZ
{

namespace
{
// node comes first, so that a node's address is also its slot's address, as SlotIndexOf requires.
// freeWord is the ring entry at this slot's position and may name another slot, so it stays in use
// while node is handed out.
struct PoolSlot
{
    RgnNode node;
    std::uint32_t freeWord;
};

constexpr std::uint32_t kPoolCapacity = 512;

// The free slots are a first-in first-out ring of slot indices kept in the
// slots' own free-list words.
struct NodePool
{
    PoolSlot* slots = nullptr;
    // The ring's live entries are the freeCount positions from head on, wrapping at capacity.
    std::uint32_t freeCount = 0;
    std::uint32_t head = 0;
    std::uint32_t capacity = 0;
    std::uint32_t elementSize = sizeof (PoolSlot);
};

// Pool and lock are never destroyed: a region with static storage (a root
// window still listed at exit) may give its nodes back after the pool's own
// static destructor would have run. The memory goes with the process.
NodePool& Pool()
{
    static NodePool* const pool = new NodePool;
    return *pool;
}

Mutex& PoolMutex()
{
    static Mutex* const mutex = new Mutex;
    return *mutex;
}

// Slot index of a node, or capacity and beyond for a heap node.
std::uint32_t SlotIndexOf (const NodePool& pool, const RgnNode* node) noexcept
{
    if (pool.slots == nullptr)
        return pool.capacity;
    // Integer arithmetic, because node may lie outside the slot array. An address below the array
    // wraps to a huge offset, whose index is beyond capacity.
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t> (node) - reinterpret_cast<std::uintptr_t> (pool.slots);
    const std::uintptr_t index = offset / pool.elementSize;
    if (index >= pool.capacity || offset % pool.elementSize != 0)
        return pool.capacity;
    return static_cast<std::uint32_t> (index);
}

RgnNode* AllocateNode()
{
    MutexLock lock (PoolMutex());
    NodePool& pool = Pool();
    // The slots are allocated with the first node; until then the pool reports a capacity of 0.
    if (pool.slots == nullptr)
    {
        pool.slots = new PoolSlot[kPoolCapacity];
        pool.capacity = kPoolCapacity;
        pool.freeCount = kPoolCapacity;
        pool.head = 0;
        for (std::uint32_t i = 0; i < kPoolCapacity; ++i)
            pool.slots[i].freeWord = i;
    }

    RgnNode* node;
    if (pool.freeCount != 0)
    {
        const std::uint32_t index = pool.slots[pool.head].freeWord;
        pool.head = (pool.head + 1) % pool.capacity;
        --pool.freeCount;
        node = &pool.slots[index].node;
    }
    else
    {
        node = new RgnNode;
    }
    *node = RgnNode { RgnRect(), nullptr };
    return node;
}

void FreeNode (RgnNode* node)
{
    MutexLock lock (PoolMutex());
    NodePool& pool = Pool();
    const std::uint32_t index = SlotIndexOf (pool, node);
    if (pool.freeCount < pool.capacity && index < pool.capacity)
    {
        // The index goes behind the last live entry: with head 510 and 3 free it is stored in slot
        // 1, since 513 % 512 is 1.
        pool.slots[(pool.head + pool.freeCount) % pool.capacity].freeWord = index;
        ++pool.freeCount;
    }
    else
    {
        delete node;
    }
}

RgnNode* NewNode (const RgnRect& rect)
{
    RgnNode* node = AllocateNode();
    node->rect = rect;
    return node;
}

bool Overlap1D (std::int32_t aStart, std::int32_t aEnd, std::int32_t bStart, std::int32_t bEnd) noexcept
{
    // Ends are exclusive: 0..10 and 10..20 lead to 10 < 10, so touching spans do not overlap.
    return aStart < bStart ? bStart < aEnd : aStart < bEnd;
}

void FreeList (RgnNode* node)
{
    while (node != nullptr)
    {
        // Read before the node is given back, because FreeNode may delete it or another thread may
        // then take it from the pool.
        RgnNode* next = node->next;
        FreeNode (node);
        node = next;
    }
}

std::int32_t RoundEdge (double v) noexcept
{
    return static_cast<std::int32_t> (RoundHalfAwayFromZero (v));
}
} // namespace

bool RgnRect::Overlaps (const RgnRect& o) const noexcept
{
    // An empty rectangle covers no pixel, whatever its edges say.
    if (IsEmpty() || o.IsEmpty())
        return false;
    return Overlap1D (left, right, o.left, o.right) && Overlap1D (top, bottom, o.top, o.bottom);
}

//==============================================================================
std::uint32_t RgnLight::GetPoolFreeCount() noexcept
{
    MutexLock lock (PoolMutex());
    return Pool().freeCount;
}

std::uint32_t RgnLight::GetPoolCapacity() noexcept
{
    MutexLock lock (PoolMutex());
    return Pool().capacity;
}

bool RgnLight::IsPoolNode (const RgnNode* node) noexcept
{
    MutexLock lock (PoolMutex());
    return SlotIndexOf (Pool(), node) < Pool().capacity;
}

void RgnLight::PushNode (RgnNode* node) noexcept
{
    node->next = mFirst;
    mFirst = node;
}

void RgnLight::Push (const RgnRect& rect) { PushNode (NewNode (rect)); }

void RgnLight::AddRect (const RgnRect& rect)
{
    if (rect.IsEmpty())
        return;
    // Cutting the new area out of the old rectangles first keeps the list disjoint.
    SubtractRect (rect, nullptr);
    Push (rect);
}

void RgnLight::AddRegion (const RgnLight& other)
{
    for (const RgnNode* n = other.mFirst; n != nullptr; n = n->next)
        Push (n->rect);
}

// Cuts R out of each rectangle it overlaps. Taking 10,10,20,20 from 0,0,30,30 pushes 0,0,30,10,
// then 0,20,30,30, then 0,10,10,20 and 20,10,30,20, and the node itself shrinks to the overlap
// 10,10,20,20. That node moves to removed, or is freed when removed is null.
void RgnLight::SubtractRect (const RgnRect& R, RgnLight* removed)
{
    RgnNode* lastKept = nullptr;
    RgnNode* r = mFirst;
    while (r != nullptr)
    {
        RgnNode* const successor = r->next;
        if (! r->rect.Overlaps (R))
        {
            lastKept = r;
            r = successor;
            continue;
        }

        // The parts outside R go to the front, where this walk does not
        // visit them again: full-width strips above and below, then the
        // left and right parts between them.
        RgnRect& e = r->rect;
        if (e.top < R.top)
        {
            Push (RgnRect (e.left, e.top, e.right, R.top));
            e.top = R.top;
        }
        if (e.bottom > R.bottom)
        {
            Push (RgnRect (e.left, R.bottom, e.right, e.bottom));
            e.bottom = R.bottom;
        }
        if (e.left < R.left)
        {
            Push (RgnRect (e.left, e.top, R.left, e.bottom));
            e.left = R.left;
        }
        if (e.right > R.right)
        {
            Push (RgnRect (R.right, e.top, e.right, e.bottom));
            e.right = R.right;
        }

        // Unlink r, the part inside R.
        if (lastKept != nullptr)
        {
            lastKept->next = successor;
        }
        else
        {
            // Pieces pushed to the front may now precede r, so its predecessor has to be looked
            // up. With a lastKept this is not needed, as pushes at the front do not come between
            // it and r.
            RgnNode* p = mFirst;
            while (p != nullptr && p->next != r)
                p = p->next;
            if (p != nullptr)
                p->next = successor;
            else
                mFirst = successor;
        }

        if (removed != nullptr)
            removed->PushNode (r);
        else
            FreeNode (r);
        r = successor;
    }
}

// other has to be a different region: its nodes are walked while this list's nodes are freed or
// moved to removed.
void RgnLight::SubtractRegion (const RgnLight& other, RgnLight* removed)
{
    for (const RgnNode* n = other.mFirst; n != nullptr; n = n->next)
        SubtractRect (n->rect, removed);
}

void RgnLight::Intersect (const RgnLight& other)
{
    RgnLight inside;
    // The parts cut out by other are the intersection, and what stays in this list is the outside.
    // An empty other cuts nothing, so the result is empty.
    SubtractRegion (other, &inside);
    RgnNode* outside = mFirst;
    mFirst = inside.mFirst;
    // The nodes now belong to this region; otherwise the destructor of inside would free them too.
    inside.mFirst = nullptr;
    FreeList (outside);
}

void RgnLight::Offset (std::int32_t dx, std::int32_t dy)
{
    if (dx == 0 && dy == 0)
        return;
    for (RgnNode* n = mFirst; n != nullptr; n = n->next)
    {
        n->rect.left += dx;
        n->rect.right += dx;
        n->rect.top += dy;
        n->rect.bottom += dy;
    }
}

void RgnLight::Clear()
{
    RgnNode* list = mFirst;
    mFirst = nullptr;
    FreeList (list);
}

std::uint32_t RgnLight::GetCount() const noexcept
{
    std::uint32_t count = 0;
    for (const RgnNode* n = mFirst; n != nullptr; n = n->next)
        ++count;
    return count;
}

bool RgnLight::GetBounds (RgnRect& bounds) const noexcept
{
    if (mFirst == nullptr)
    {
        bounds = RgnRect();
        return false;
    }
    bounds = mFirst->rect;
    for (const RgnNode* n = mFirst->next; n != nullptr; n = n->next)
    {
        bounds.left = std::min (bounds.left, n->rect.left);
        bounds.top = std::min (bounds.top, n->rect.top);
        bounds.right = std::max (bounds.right, n->rect.right);
        bounds.bottom = std::max (bounds.bottom, n->rect.bottom);
    }
    return true;
}

void RgnLight::GetRects (IArray<RectT<long>>& rects) const
{
    rects.RemoveAll();
    for (const RgnNode* n = mFirst; n != nullptr; n = n->next)
    {
        const RgnRect& r = n->rect;
        rects.Add (RectT<long> (r.left, r.top, long (r.right) - r.left, long (r.bottom) - r.top));
    }
}

bool RgnLight::IntersectsRect (const RgnRect& rect) const noexcept
{
    for (const RgnNode* n = mFirst; n != nullptr; n = n->next)
        if (n->rect.Overlaps (rect))
            return true;
    return false;
}

bool RgnLight::IntersectsRectD (const RectT<double>& rect, const PointT<double>& offset) const noexcept
{
    double left = rect.x + offset.x;
    double top = rect.y + offset.y;
    // Right and bottom are taken before the clamp at 0, so a negative start trims the rectangle
    // and does not shift it: x -5 with width 20 covers 0 to 15.
    const double right = std::min (left + rect.width, 2147483647.0);
    const double bottom = std::min (top + rect.height, 2147483647.0);
    if (left < 0.0)
        left = 0.0;
    if (top < 0.0)
        top = 0.0;
    // The negated comparisons also reject NaN.
    if (! (right - left > kDoubleEpsilon) || ! (bottom - top > kDoubleEpsilon))
        return false;
    // Two edges can round to the same value: 10.2 to 10.4 becomes 10 to 10, an empty rectangle
    // that overlaps nothing.
    return IntersectsRect (RgnRect (RoundEdge (left), RoundEdge (top), RoundEdge (right), RoundEdge (bottom)));
}

// Compares node by node in list order, so the same pixels cut or ordered differently are not
// equal.
bool RgnLight::Equals (const RgnLight& other) const noexcept
{
    const RgnNode* a = mFirst;
    const RgnNode* b = other.mFirst;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
        if (a->rect != b->rect)
            return false;
    return a == nullptr && b == nullptr;
}

// Checks on the way that earlier rectangles do not overlap node. The walk stops at node, so one
// behind it may, which OptimizeInPlace relies on.
void RgnLight::RemoveNode (RgnNode* node)
{
    RgnNode** link = &mFirst;
    while (*link != nullptr)
    {
        RgnNode* n = *link;
        if (n == node)
        {
            *link = n->next;
            FreeNode (n);
            return;
        }
        if (n->rect.Overlaps (node->rect))
            KZ_ASSERT (false);
        link = &n->next;
    }
    KZ_ASSERT (false); // not in this list
}

//==============================================================================
namespace
{
// Sorts the nodes from *start on by top with exchange passes until a pass
// swaps nothing; stops at the first node for which inRun is false. Equal keys
// keep their order.
void SortByTop (RgnNode** head)
{
    bool swapped = true;
    while (swapped)
    {
        swapped = false;
        RgnNode** link = head;
        RgnNode* cur = *link;
        while (cur != nullptr && cur->next != nullptr)
        {
            RgnNode* next = cur->next;
            // After a swap cur stays the same node and moves on past smaller tops: 3, 1, 2 becomes
            // 1, 2, 3 in the first pass, and the second finds nothing to swap.
            if (next->rect.top < cur->rect.top)
            {
                *link = next;
                cur->next = next->next;
                next->next = cur;
                link = &next->next;
                swapped = true;
            }
            else
            {
                link = &cur->next;
                cur = next;
            }
        }
    }
}

// Cuts p at c, which must lie strictly between its top and bottom. p keeps the upper part. The
// lower part goes after insertAfter or, when that is null, before the first later node whose top
// is at least c, so that the tops stay sorted.
void SplitAt (RgnNode* p, std::int32_t c, RgnNode* insertAfter)
{
    RgnNode* piece = NewNode (RgnRect (p->rect.left, c, p->rect.right, p->rect.bottom));
    p->rect.bottom = c;
    RgnNode* after = insertAfter;
    if (after == nullptr)
    {
        after = p;
        while (after->next != nullptr && after->next->rect.top < c)
            after = after->next;
    }
    piece->next = after->next;
    after->next = piece;
}

// Cuts a list sorted by top until rectangles with the same top also have the same bottom. For
// 0,0,10,30 and 20,10,30,20 the first is cut at 10, where the second begins, and its lower part
// again at 20, where the second ends: three bands, four rectangles.
void CutIntoBands (RgnNode* first)
{
    std::int32_t c = 0;
    for (RgnNode* p = first; p != nullptr; p = p->next)
    {
        // c is carried over from an earlier rectangle of the band, so that a taller one gets the
        // same cut.
        if (p != first && p->rect.top < c && c < p->rect.bottom)
        {
            SplitAt (p, c, nullptr);
            continue;
        }
        c = p->rect.bottom;
        RgnNode* insertAfter = nullptr;
        for (RgnNode* q = p->next; q != nullptr; q = q->next)
        {
            if (q->rect.top == p->rect.top)
            {
                c = std::min (c, q->rect.bottom);
                continue;
            }
            if (q->rect.top < c)
            {
                c = q->rect.top;
                insertAfter = q;
            }
            break;
        }
        if (c < p->rect.bottom)
            SplitAt (p, c, insertAfter);
    }
}

void MergeWithinBands (RgnNode** head)
{
    RgnNode** bandLink = head;
    while (*bandLink != nullptr)
    {
        const std::int32_t top = (*bandLink)->rect.top;
        bool swapped = true;
        while (swapped)
        {
            swapped = false;
            RgnNode** link = bandLink;
            RgnNode* cur = *link;
            while (cur->next != nullptr && cur->next->rect.top == top)
            {
                RgnNode* next = cur->next;
                if (next->rect.right == cur->rect.left || cur->rect.right == next->rect.left)
                {
                    if (cur->rect.left > next->rect.left)
                        cur->rect.left = next->rect.left;
                    else
                        cur->rect.right = next->rect.right;
                    cur->next = next->next;
                    FreeNode (next);
                }
                else if (cur->rect.left > next->rect.left)
                {
                    *link = next;
                    cur->next = next->next;
                    next->next = cur;
                    link = &next->next;
                    swapped = true;
                }
                else
                {
                    link = &cur->next;
                    cur = next;
                }
            }
        }
        // The band's last node is the last with this top.
        RgnNode* last = *bandLink;
        while (last->next != nullptr && last->next->rect.top == top)
            last = last->next;
        bandLink = &last->next;
    }
}

// A copy of the list in the same order.
RgnNode* CopyList (const RgnNode* from)
{
    RgnNode* first = nullptr;
    RgnNode** link = &first;
    for (; from != nullptr; from = from->next)
    {
        *link = NewNode (from->rect);
        link = &(*link)->next;
    }
    return first;
}

RgnNode* FirstWithOtherBottom (RgnNode* from) noexcept
{
    RgnNode* n = from->next;
    while (n != nullptr && n->rect.bottom == from->rect.bottom)
        n = n->next;
    return n;
}
} // namespace

void RgnLight::Optimize()
{
    if (mFirst == nullptr)
        return;

    // Cutting into bands can split more than the merges join again; then the
    // rectangles as given are the better answer.
    const std::uint32_t givenCount = GetCount();
    // OptimizeInPlace changes and frees nodes, so the fallback has to be a copy made beforehand.
    // One of the two lists is freed below.
    RgnNode* const given = CopyList (mFirst);

    OptimizeInPlace();

    if (GetCount() > givenCount)
    {
        FreeList (mFirst);
        mFirst = given;
    }
    else
    {
        FreeList (given);
    }
}

void RgnLight::OptimizeInPlace()
{
    SortByTop (&mFirst);
    CutIntoBands (mFirst);
    MergeWithinBands (&mFirst);

    // Across bands: a rectangle directly below one with the same left and
    // right absorbs it. Bands here are runs of equal bottom.
    RgnNode* node = mFirst;
    RgnNode* cur = FirstWithOtherBottom (node);
    // node walks one band and cur the band after it; start remembers where that second band
    // begins, so that a further node can be compared from there.
    RgnNode* start = cur;
    while (node != nullptr && cur != nullptr)
    {
        RgnNode* const nextBand = FirstWithOtherBottom (cur);
        if (cur->rect.top == node->rect.bottom && cur->rect.left == node->rect.left && cur->rect.right == node->rect.right)
        {
            // Only the top changes, so cur keeps its bottom and with it its band, and the grown
            // rectangle can be absorbed in turn: 0,0,10,10, then 0,10,10,20, then 0,20,10,30 end
            // as 0,0,10,30.
            cur->rect.top = node->rect.top;
            RgnNode* const absorbed = node;
            RgnNode* const successor = node->next;
            if (successor == nullptr || successor->rect.bottom != node->rect.bottom)
            {
                node = successor;
                cur = nextBand;
                start = nextBand;
            }
            else if (cur->next != nextBand)
            {
                // Both bands are sorted by left, so the next node can match only rectangles to the
                // right of this cur.
                node = successor;
                cur = cur->next;
            }
            else
            {
                // cur was the last of its band and the upper band's remaining nodes lie further
                // right, so none of them can match.
                node = FirstWithOtherBottom (successor);
                cur = nextBand;
                start = nextBand;
            }
            // Comes last, once node no longer points at the absorbed rectangle, which is freed
            // here.
            RemoveNode (absorbed);
        }
        else if (cur->next != nextBand)
        {
            KZ_ASSERT (cur->next->rect.bottom == cur->rect.bottom);
            cur = cur->next;
        }
        else
        {
            const std::int32_t previousBottom = node->rect.bottom;
            node = node->next;
            if (node != nullptr && node->rect.bottom == previousBottom)
            {
                cur = start;
            }
            else
            {
                start = nextBand;
                cur = nextBand;
            }
        }
    }
}

} // namespace KZ
