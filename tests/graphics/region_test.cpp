/*
 * Tests RgnLight, a region kept as a linked list of rectangles that do not overlap, whose nodes
 * come from a pool shared by all regions. Some tests compare the exact list order, which AddRect,
 * Optimize and AddRegion each shape in their own way; others compare pixel coverage, which ignores
 * order. RgnRect holds left, top, right and bottom with the right and bottom edges outside, while
 * RectT holds position and size. The pool test counts free nodes, so it needs the earlier regions
 * to have returned theirs.
 */
#include "Utilities/Graphics/RgnLight.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace KZ;

namespace
{
// Keeps list order, head first. As AddRect puts the new rectangle at the head, the result reads
// from the latest addition back.
std::vector<RgnRect> RectsOf (const RgnLight& r)
{
    std::vector<RgnRect> out;
    for (const RgnNode* n = r.GetFirst(); n != nullptr; n = n->next)
        out.push_back (n->rect);
    return out;
}

// Adds in the order given, so the list ends up reversed: the last rectangle of the braces becomes
// the head.
RgnLight* Make (RgnLight& r, std::initializer_list<RgnRect> rects)
{
    for (const auto& x : rects)
        r.AddRect (x);
    return &r;
}

// Pixel coverage on a small grid, counting how often each pixel is covered.
std::vector<int> Coverage (const RgnLight& r, int size)
{
    // Holds a count and not a flag, so two overlapping rectangles show up as a 2. Pixels outside
    // the grid are dropped, so size must enclose the region for a full comparison.
    std::vector<int> grid (size * size, 0);
    for (const RgnNode* n = r.GetFirst(); n != nullptr; n = n->next)
        for (int y = n->rect.top; y < n->rect.bottom; ++y)
            for (int x = n->rect.left; x < n->rect.right; ++x)
                if (x >= 0 && y >= 0 && x < size && y < size)
                    ++grid[y * size + x];
    return grid;
}

// Order counts here: the same rectangles in another sequence are unequal. Being no template, this
// overload is chosen over the standard one for vectors.
bool operator== (const std::vector<RgnRect>& a, const std::vector<RgnRect>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Used for failure messages, where gtest could not print the rectangles readably by itself.
std::string Text (const std::vector<RgnRect>& rects)
{
    std::string s;
    for (const auto& r : rects)
        s += "(" + std::to_string (r.left) + "," + std::to_string (r.top) + "," + std::to_string (r.right) + "," + std::to_string (r.bottom) + ")";
    return s;
}

// One scenario with the list expected after the adds and again after Optimize, both head first.
struct OrderCase
{
    const char* name;
    std::vector<RgnRect> added;
    std::vector<RgnRect> afterAdd;
    std::vector<RgnRect> afterOptimize;
};

// In the first case the new square goes in whole at the head and the old one is cut to the two
// pieces outside it. Optimize then rebuilds the region as rows: 0 to 5, 5 to 10 and 10 to 15. Both
// lists cover 100 + 100 - 25 = 175 pixels. Touching rectangles stay separate until Optimize joins
// them.
TEST (RegionTest, AddAndOptimizeOrders)
{
    const OrderCase cases[] = {
        { "overlapping squares",
          { { 0, 0, 10, 10 }, { 5, 5, 15, 15 } },
          { { 5, 5, 15, 15 }, { 0, 5, 5, 10 }, { 0, 0, 10, 5 } },
          { { 0, 0, 10, 5 }, { 0, 5, 15, 10 }, { 5, 10, 15, 15 } } },
        { "same twice", { { 1, 1, 4, 4 }, { 1, 1, 4, 4 } }, { { 1, 1, 4, 4 } }, { { 1, 1, 4, 4 } } },
        { "touching side by side",
          { { 0, 0, 10, 10 }, { 10, 0, 20, 10 } },
          { { 10, 0, 20, 10 }, { 0, 0, 10, 10 } },
          { { 0, 0, 20, 10 } } },
        { "one above the other",
          { { 0, 0, 10, 10 }, { 0, 10, 10, 20 } },
          { { 0, 10, 10, 20 }, { 0, 0, 10, 10 } },
          { { 0, 0, 10, 20 } } },
        { "empty ignored", { { 5, 5, 5, 9 }, { 0, 3, 4, 1 } }, {}, {} },
    };
    for (const auto& c : cases)
    {
        RgnLight r;
        for (const auto& x : c.added)
            r.AddRect (x);
        EXPECT_TRUE (RectsOf (r) == c.afterAdd) << c.name << ": " << Text (RectsOf (r));
        r.Optimize();
        EXPECT_TRUE (RectsOf (r) == c.afterOptimize) << c.name << ": " << Text (RectsOf (r));
    }
}

TEST (RegionTest, OptimizeKeepsTheAreaAndDisjointness)
{
    // The fixed seed gives a build the same rectangles on each run, so a failing round can be
    // repeated.
    std::mt19937 random (1234);
    for (int round = 0; round < 300; ++round)
    {
        RgnLight r;
        const int count = 1 + static_cast<int> (random() % 12);
        for (int i = 0; i < count; ++i)
        {
            const int l = random() % 40, t = random() % 40;
            // Right and bottom reach at most 39 + 1 + 19 = 59, so the 64-pixel grid holds the
            // whole region.
            r.AddRect (RgnRect (l, t, l + 1 + random() % 20, t + 1 + random() % 20));
        }
        const auto before = Coverage (r, 64);
        // AddRect alone must already keep the rectangles apart, before Optimize has run.
        for (int v : before)
            ASSERT_LE (v, 1) << "round " << round;
        const std::uint32_t given = r.GetCount();
        r.Optimize();
        // Compares counts per pixel, so it shows both that the area is unchanged and that Optimize
        // created no overlap.
        EXPECT_EQ (before, Coverage (r, 64)) << "round " << round;
        EXPECT_LE (r.GetCount(), given) << "round " << round;
    }
}

TEST (RegionTest, OptimizeNeverLeavesMoreRectanglesThanItWasGiven)
{
    // Shapes where cutting into rows could add rectangles. The first pair would need three rows, 0
    // to 5, 5 to 10 and 10 to 15, in place of its two rectangles, so Optimize must not leave that
    // result.
    const struct
    {
        const char* name;
        std::vector<RgnRect> added;
    } cases[] = {
        { "side by side, offset vertically", { { 0, 0, 10, 10 }, { 10, 5, 20, 15 } } },
        { "staircase", { { 0, 0, 10, 10 }, { 10, 5, 20, 15 }, { 20, 10, 30, 20 } } },
        { "apart, overlapping rows", { { 0, 0, 4, 10 }, { 8, 3, 12, 6 }, { 16, 1, 20, 12 } } },
        { "column beside a short block", { { 0, 0, 5, 30 }, { 10, 10, 20, 20 } } },
        { "cross", { { 0, 10, 30, 20 }, { 10, 0, 20, 30 } } },
    };
    for (const auto& c : cases)
    {
        RgnLight r;
        for (const auto& x : c.added)
            r.AddRect (x);
        // Taken after the adds, because AddRect may already have cut the input: the bars of the
        // cross overlap and are stored as separate pieces.
        const std::uint32_t given = r.GetCount();
        const auto before = Coverage (r, 40);
        r.Optimize();
        EXPECT_LE (r.GetCount(), given) << c.name << ": " << Text (RectsOf (r));
        EXPECT_EQ (before, Coverage (r, 40)) << c.name;
    }
}

TEST (RegionTest, IntersectSubtractAndBounds)
{
    RgnLight a, b;
    Make (a, { { 0, 0, 10, 10 } });
    Make (b, { { 5, 5, 20, 20 } });
    a.Intersect (b);
    EXPECT_TRUE (RectsOf (a) == (std::vector<RgnRect> { { 5, 5, 10, 10 } })) << Text (RectsOf (a));

    RgnLight c, removed;
    Make (c, { { 0, 0, 10, 10 }, { 20, 0, 30, 5 } });
    const auto former = RectsOf (c);
    // The rectangle covers the whole region, so c ends up empty and the optional second argument
    // collects everything that was cut away.
    c.SubtractRect (RgnRect (-5, -5, 50, 50), &removed);
    EXPECT_EQ (0u, c.GetCount());
    EXPECT_EQ (2u, removed.GetCount());
    // Compared by coverage because the order or cutting of the removed pieces is not what matters
    // here.
    EXPECT_EQ (Coverage (removed, 40), [&] { RgnLight x; for (auto& f : former) x.AddRect (f); return Coverage (x, 40); }());

    RgnRect bounds (1, 2, 3, 4);
    // An empty region has no bounds: the call returns false and still overwrites the old values
    // with an empty rectangle.
    EXPECT_FALSE (c.GetBounds (bounds));
    EXPECT_EQ (RgnRect(), bounds);
    EXPECT_TRUE (removed.GetBounds (bounds));
    EXPECT_EQ (RgnRect (0, 0, 30, 10), bounds);

    Array<RectT<long>> rects;
    // A leftover entry that must disappear, since GetRects replaces the array's contents and does
    // not append to them.
    rects.Add (RectT<long> (9, 9, 9, 9));
    removed.GetRects (rects);
    ASSERT_EQ (2u, rects.GetCount());
    EXPECT_EQ (RectT<long> (0, 0, 10, 10), rects.GetAt (0));
    // Converted from edges to position and size: (20, 0, 30, 5) becomes width 10 and height 5.
    EXPECT_EQ (RectT<long> (20, 0, 10, 5), rects.GetAt (1));
}

TEST (RegionTest, IntersectionTests)
{
    // Edges are half open: a rectangle that starts at x = 10 only touches a region ending at 10,
    // while one starting at 9 shares a pixel with it.
    RgnLight r;
    Make (r, { { 0, 0, 10, 10 } });
    const struct
    {
        RgnRect rect;
        bool hits;
    } cases[] = {
        { { 10, 0, 20, 10 }, false }, // touches the right edge
        { { 0, 10, 10, 20 }, false },
        { { 9, 9, 20, 20 }, true },
        { { -5, -5, 1, 1 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.hits, r.IntersectsRect (c.rect)) << c.rect.left << "," << c.rect.top;

    RgnLight edge;
    // A column one pixel wide at x = 4, so a right edge rounded to 4 misses it and one rounded to
    // 5 hits it.
    Make (edge, { { 4, 0, 5, 10 } });
    EXPECT_FALSE (edge.IntersectsRectD (RectT<double> (2, 2, 0, 5), PointT<double> (0, 0)));
    EXPECT_TRUE (edge.IntersectsRectD (RectT<double> (-5, 2, 10, 5), PointT<double> (0, 0)));   // tests (0, 2, 5, 7)
    EXPECT_FALSE (edge.IntersectsRectD (RectT<double> (-5, 2, 9.4, 5), PointT<double> (0, 0))); // right 4.4 -> 4
    EXPECT_TRUE (edge.IntersectsRectD (RectT<double> (-5, 2, 9.5, 5), PointT<double> (0, 0)));  // right 4.5 -> 5
    // The second argument shifts the rectangle before the test: (0, 0, 1, 1) moved by (4, 3) lands
    // on the column.
    EXPECT_TRUE (edge.IntersectsRectD (RectT<double> (0, 0, 1, 1), PointT<double> (4, 3)));
}

TEST (RegionTest, AnEmptyRectangleOverlapsNothing)
{
    const struct
    {
        std::vector<RgnRect> region;
        RgnRect empty;
    } cases[] = {
        { { { 0, 0, 10, 10 } }, { 5, 0, 3, 10 } },  // right of its left: would cut the region into overlapping parts
        { { { 2, 2, 4, 4 } }, { 3, 0, 1, 10 } },    // would grow the region to (1, 2, 4, 4)
        { { { 0, 0, 10, 10 } }, { 5, 5, 5, 5 } },   // no area at all
        { { { 0, 0, 10, 10 } }, { 2, 8, 8, 2 } },   // bottom above top
        { { { 0, 0, 10, 10 }, { 20, 0, 30, 10 } }, { 25, 5, 5, 6 } },
    };
    for (const auto& c : cases)
    {
        RgnLight r, removed;
        for (const auto& x : c.region)
            r.AddRect (x);
        // Compared as a list later, so a subtraction that merely cut the region into other pieces
        // of the same area would fail too.
        const auto before = RectsOf (r);
        EXPECT_FALSE (r.IntersectsRect (c.empty)) << Text ({ c.empty });
        // Overlaps must say no from both sides, whichever of the two rectangles is the empty one.
        EXPECT_FALSE (c.empty.Overlaps (c.region.front()));
        EXPECT_FALSE (c.region.front().Overlaps (c.empty));
        r.SubtractRect (c.empty, &removed);
        EXPECT_TRUE (RectsOf (r) == before) << Text ({ c.empty }) << " left " << Text (RectsOf (r));
        EXPECT_TRUE (removed.IsEmpty());
    }
}

TEST (RegionTest, OffsetEqualsAndCopies)
{
    RgnLight a, b;
    Make (a, { { 0, 0, 10, 10 }, { 20, 20, 30, 30 } });
    Make (b, { { 20, 20, 30, 30 }, { 0, 0, 10, 10 } });
    // Equals goes by list order, and the two lists were built in opposite order.
    EXPECT_FALSE (a.Equals (b)); // same rectangles, other order
    RgnLight copy;
    // AddRegion walks the source from its head and puts each rectangle at the new head, so the
    // copy comes out reversed and matches b.
    copy.AddRegion (a);
    EXPECT_TRUE (RectsOf (copy) == (std::vector<RgnRect> { { 0, 0, 10, 10 }, { 20, 20, 30, 30 } }));
    EXPECT_TRUE (copy.Equals (b));
    a.Offset (0, 0);
    EXPECT_TRUE (RectsOf (a) == (std::vector<RgnRect> { { 20, 20, 30, 30 }, { 0, 0, 10, 10 } }));
    // Each rectangle moves in place, so a shift keeps the list order.
    a.Offset (3, -2);
    EXPECT_TRUE (RectsOf (a) == (std::vector<RgnRect> { { 23, 18, 33, 28 }, { 3, -2, 13, 8 } }));
}

TEST (RegionTest, RemoveNodeReportsAForeignNode)
{
    RgnLight a, b;
    Make (a, { { 0, 0, 10, 10 } });
    Make (b, { { 50, 50, 60, 60 } });
    testing::internal::CaptureStderr();
    // The node belongs to b, so a must report it and leave both lists and both counts as they
    // were.
    a.RemoveNode (b.GetFirst());
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("RgnLight"));
    EXPECT_EQ (1u, a.GetCount());
    EXPECT_EQ (1u, b.GetCount());
    a.RemoveNode (a.GetFirst());
    EXPECT_EQ (0u, a.GetCount());
}

// The two rectangles overlap, which leaves three nodes for the destructor to hand back during
// exit. The block runs in a child process, so a crash there fails this test without ending the
// run.
TEST (RegionTest, ARegionFreedAtExitAfterThePoolIsFirstUsedFindsThePoolIntact)
{
    // Static objects go in the reverse order of their construction: this
    // region is built before the pool exists, so it is destroyed after it.
    EXPECT_EXIT (
        {
            static RgnLight region;
            region.AddRect (RgnRect (0, 0, 10, 10));
            region.AddRect (RgnRect (5, 5, 15, 15));
            std::exit (0);
        },
        testing::ExitedWithCode (0), "");
}

TEST (RegionTest, The513thNodeComesFromTheHeapAndGoesBack)
{
    std::vector<std::unique_ptr<RgnLight>> regions;
    // One rectangle per region takes one node each, which uses up the pool of 512 exactly.
    for (int i = 0; i < 512; ++i)
    {
        regions.push_back (std::make_unique<RgnLight>());
        regions.back()->AddRect (RgnRect (i, 0, i + 1, 1));
        EXPECT_TRUE (RgnLight::IsPoolNode (regions.back()->GetFirst()));
    }
    EXPECT_EQ (512u, RgnLight::GetPoolCapacity());
    EXPECT_EQ (0u, RgnLight::GetPoolFreeCount());

    RgnLight extra;
    extra.AddRect (RgnRect (0, 5, 1, 6));
    EXPECT_FALSE (RgnLight::IsPoolNode (extra.GetFirst()));
    extra.Clear(); // deleted to the heap, not taken into the pool
    EXPECT_EQ (0u, RgnLight::GetPoolFreeCount());

    // Destroying the regions returns their nodes. The count must be 512 and not 513, as the heap
    // node never joined the pool.
    regions.clear();
    EXPECT_EQ (512u, RgnLight::GetPoolFreeCount());
    // First in, first out: the slot freed first is handed out first again.
    RgnLight again;
    // Neighbouring rectangles are not joined while adding, so this takes 512 nodes again, now in a
    // single region.
    for (int i = 0; i < 512; ++i)
        again.AddRect (RgnRect (i, 0, i + 1, 1));
    EXPECT_EQ (0u, RgnLight::GetPoolFreeCount());
    for (const RgnNode* n = again.GetFirst(); n != nullptr; n = n->next)
        EXPECT_TRUE (RgnLight::IsPoolNode (n));
}
} // namespace
