// Splitters dragged through a root window on a fake OS window: the limits
// from the reference and the siblings after the bar, the reference resized
// by the drag, the bar following it afterwards, the layout pass that keeps
// a sibling at its minimum, cursors and looks. Each case runs for both
// orientations on the same geometry turned by a quarter.
#include "BarControlsHelpers.h"

#include <gtest/gtest.h>

namespace splitter_drag_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

struct Orientation
{
    const char* className;
    const char* moving; // prefix of the moving axis' attributes
    const char* cross;
    int axis;
    const char* cursor;
};

const Orientation kOrientations[] = {
    { LSplitterV::kClassName, "X", "Y", 0, "UI_CURSOR_SIZE_WE" },
    { LSplitterH::kClassName, "Y", "X", 1, "UI_CURSOR_SIZE_NS" },
};

// "@" stands for the moving axis, "#" for the other.
std::string Axes (const Orientation& o, std::string text)
{
    for (std::string::size_type at; (at = text.find_first_of ("@#")) != std::string::npos;)
        text.replace (at, 1, text[at] == '@' ? o.moving : o.cross);
    return text;
}

// In "box", along the moving axis 504 pixels: "left" from 0, 200 long, at
// least 50; the 4-pixel bar on its far edge; "right" from the bar to the far
// end (300 long), at least 100. 100 pixels across.
std::string SplitPage (const Orientation& o, const std::string& barParams = "")
{
    const std::string across = "#PositionAbs=\"0\" #SizeAbs=\"100\" ";
    return Spec ("Framework.Panel", "box", "LL", Axes (o, across + "@PositionAbs=\"0\" @SizeAbs=\"504\""),
                 Spec ("Framework.Panel", "left", "LL",
                 Axes (o, across + "@PositionAbs=\"0\" @SizeAbs=\"200\" @MinSizeAbs=\"50\" LayoutOrder=\"0\""))
           + Spec (o.className, "split", "L14",
                   Axes (o, across
                                + "@PositionToControl=\"left\" @PositionRel=\"1\" @PositionAbs=\"0\" @SizeAbs=\"4\" "
                                  "LayoutOrder=\"1\""),
                   barParams)
           + Spec ("Framework.Panel", "right", "LL",
                   Axes (o, across
                                + "@PositionToControl=\"split\" @PositionRel=\"1\" @PositionAbs=\"0\" "
                                  "@SizeToControl=\"Parent\" @SizeRel=\"1\" @SizeAbs=\"0\" @MinSizeAbs=\"100\" "
                                  "LayoutOrder=\"2\"")));
}

class SplitFixture
{
public:
    explicit SplitFixture (const Orientation& o, const std::string& barParams = "")
        : orientation (o), page (SplitPage (o, barParams), o.axis == 0 ? 504 : 100, o.axis == 0 ? 100 : 504)
    {
        box = page.Get<LControl> ("box");
        if (box == nullptr)
            return;
        split = RCPtr<LSplitterBase> (box->FindChild ("split"));
        left = box->FindChild ("left");
        right = box->FindChild ("right");
    }

    // A point at the given place along the moving axis, 50 across.
    PointT<long> At (long along, long across = 50) const
    {
        return orientation.axis == 0 ? PointT<long> (along, across) : PointT<long> (across, along);
    }
    void Drag (long from, long to, long acrossTo = 50)
    {
        const PointT<long> a = At (from), b = At (to, acrossTo);
        page.Drag (a.x, a.y, b.x, b.y);
    }
    double Start (const RCPtr<LControl>& c) const { return orientation.axis == 0 ? c->GetRect().x : c->GetRect().y; }
    double Length (const RCPtr<LControl>& c) const
    {
        return orientation.axis == 0 ? c->GetRect().width : c->GetRect().height;
    }
    double Across (const RCPtr<LControl>& c) const { return orientation.axis == 0 ? c->GetRect().y : c->GetRect().x; }

    const Orientation& orientation;
    BarsPage page;
    RCPtr<LControl> box;
    RCPtr<LSplitterBase> split;
    RCPtr<LControl> left;
    RCPtr<LControl> right;
};

TEST (SplitterDrag, ReferenceAndFollowingSiblingBoundTheBar)
{
    struct Case
    {
        long to;
        double bar;
    } const cases[] = {
        { 0, 50 },     // the reference's minimum of 50
        { 122, 120 },  // free: the press was 2 into the bar
        { 503, 400 },  // the sibling after it keeps its 100: 200 further at most
    };
    for (const Orientation& o : kOrientations)
        for (const Case& c : cases)
        {
            SCOPED_TRACE (std::string (o.className) + " to " + std::to_string (c.to));
            SplitFixture f (o);
            ASSERT_TRUE (f.split != nullptr && f.left != nullptr && f.right != nullptr) << f.page.createOutput;
            ASSERT_EQ (200.0, f.Start (f.split));
            ASSERT_EQ (300.0, f.Length (f.right));
            f.Drag (202, c.to);
            EXPECT_EQ (c.bar, f.Start (f.split));
            EXPECT_EQ (c.bar, f.Length (f.left));
            EXPECT_EQ (c.bar + 4.0, f.Start (f.right));
            EXPECT_EQ (500.0 - c.bar, f.Length (f.right));
            EXPECT_TRUE (f.split->GetDraggedControl() == nullptr);
        }
}

TEST (SplitterDrag, DragWidensTheReferenceAndTheBarStaysOnItsEdge)
{
    for (const Orientation& o : kOrientations)
    {
        SCOPED_TRACE (o.className);
        SplitFixture f (o);
        ASSERT_TRUE (f.split != nullptr) << f.page.createOutput;
        const PointT<long> press = f.At (202), to = f.At (242);
        f.page.Move (press.x, press.y);
        f.page.Press (press.x, press.y);
        f.page.Move (to.x, to.y);
        // While dragged the bar holds the reference.
        EXPECT_TRUE (f.split->GetDraggedControl() == f.left);
        EXPECT_EQ (52.0, f.split->GetDragMinimum());
        EXPECT_EQ (402.0, f.split->GetDragMaximum());
        f.page.Release (to.x, to.y);

        EXPECT_EQ (240.0, f.Length (f.left));
        EXPECT_EQ (240.0, f.Start (f.split));
        EXPECT_EQ (244.0, f.Start (f.right));
        EXPECT_TRUE (f.split->GetDraggedControl() == nullptr);
        PositionSpec position;
        SizeSpec size;
        ASSERT_EQ (KZ_OK, f.split->GetPosition (o.axis, position, size));
        EXPECT_EQ (LayoutReference::PositionControl, position.reference);
        EXPECT_EQ ("left", position.control);
        EXPECT_EQ (1.0f, position.rel);
        EXPECT_EQ (0.0, position.abs);

        // Attached again: resizing the reference moves the bar.
        PositionSpec leftPosition;
        SizeSpec leftSize;
        ASSERT_EQ (KZ_OK, f.left->GetPosition (o.axis, leftPosition, leftSize));
        EXPECT_EQ (240.0, leftSize.abs);
        leftSize.abs = 150.0;
        f.left->SetPosition (o.axis, leftPosition, leftSize);
        EXPECT_EQ (150.0, f.Start (f.split));
        EXPECT_EQ (154.0, f.Start (f.right));
    }
}

TEST (SplitterDrag, MovesOnlyAlongItsAxisAndShowsItsCursor)
{
    for (const Orientation& o : kOrientations)
    {
        SCOPED_TRACE (o.className);
        SplitFixture f (o);
        ASSERT_TRUE (f.split != nullptr) << f.page.createOutput;
        const PointT<long> off = f.At (100), over = f.At (202);
        f.page.Move (off.x, off.y);
        f.page.Move (over.x, over.y);
        EXPECT_EQ (FakeApplicationServices::CursorFor (o.cursor), f.page.window.cursor);
        EXPECT_NE (nullptr, f.page.window.cursor);
        f.page.Move (off.x, off.y);
        EXPECT_EQ (FakeApplicationServices::CursorFor ("UI_CURSOR_ARROW"), f.page.window.cursor);

        // 30 pixels across and 20 along: only the 20 count.
        f.Drag (202, 222, 80);
        EXPECT_EQ (220.0, f.Start (f.split));
        EXPECT_EQ (0.0, f.Across (f.split));
    }
}

TEST (SplitterDrag, LayoutPassKeepsAFollowingSiblingAtItsMinimum)
{
    for (const Orientation& o : kOrientations)
    {
        SCOPED_TRACE (o.className);
        SplitFixture f (o);
        ASSERT_TRUE (f.split != nullptr) << f.page.createOutput;
        PositionSpec position;
        SizeSpec size;
        ASSERT_EQ (KZ_OK, f.box->GetPosition (o.axis, position, size));
        struct Step
        {
            double parent;
            double bar;
        } const steps[] = {
            { 404, 200 }, // the sibling still has its 100 beyond the bar
            { 250, 146 }, // it would get 46: the reference gives way
        };
        for (const Step& step : steps)
        {
            size.abs = step.parent;
            f.box->SetPosition (o.axis, position, size);
            EXPECT_EQ (step.bar, f.Start (f.split)) << step.parent;
            EXPECT_EQ (step.bar, f.Length (f.left)) << step.parent;
            EXPECT_EQ (step.parent - step.bar - 4.0, f.Length (f.right)) << step.parent;
        }
        EXPECT_EQ (100.0, f.Length (f.right));
    }
}

TEST (SplitterDrag, LooksFollowPointerDragFocusAndEnabledState)
{
    // A press focuses a focusable bar: its looks are then the focused ones.
    struct Case
    {
        const char* params;
        bool focused;
        int pressed, draggedOver, draggedOff, releasedOver, left;
    } const cases[] = {
        { "", true, 3, 5, 4, 4, 3 },
        { "<CreateParamList><CreateParam ID=\"NOT_FOCUSABLE\">true</CreateParam></CreateParamList>", false, 0, 2, 1, 1,
          0 },
    };
    for (const Orientation& o : kOrientations)
        for (const Case& c : cases)
        {
            SCOPED_TRACE (std::string (o.className) + (c.focused ? " focusable" : " not focusable"));
            SplitFixture f (o, c.params);
            ASSERT_TRUE (f.split != nullptr) << f.page.createOutput;
            const PointT<long> off = f.At (100), over = f.At (202), first = f.At (230), second = f.At (231),
                               away = f.At (0); // the bar stops at 50
            auto look = [&] { return f.split->GetActiveLookIndex(); };
            EXPECT_EQ (0, look());
            f.page.Move (over.x, over.y);
            EXPECT_EQ (1, look());
            f.page.Press (over.x, over.y);
            EXPECT_EQ (c.focused, f.split->HasFocus());
            EXPECT_EQ (c.pressed, look());
            f.page.Move (first.x, first.y);
            // The bar has come under the pointer: the next move finds it there.
            f.page.Move (second.x, second.y);
            EXPECT_EQ (c.draggedOver, look());
            f.page.Move (away.x, away.y);
            EXPECT_EQ (c.draggedOff, look());
            f.page.Move (second.x, second.y);
            f.page.Release (second.x, second.y);
            EXPECT_EQ (c.releasedOver, look());
            f.page.Move (off.x, off.y);
            EXPECT_EQ (c.left, look());
            f.split->SetEnabled (false);
            EXPECT_EQ (6, look());
            // Disabling took the focus away.
            f.split->SetEnabled (true);
            EXPECT_FALSE (f.split->HasFocus());
            EXPECT_EQ (0, look());
        }
}

TEST (SplitterDrag, WithoutAReferenceOnlyTheBarMoves)
{
    const Orientation& o = kOrientations[0];
    BarsPage page (Spec ("Framework.Panel", "left", "LL",
                         "XPositionAbs=\"0\" XSizeAbs=\"200\" YPositionAbs=\"0\" YSizeAbs=\"100\" LayoutOrder=\"0\"")
                       + Spec (o.className, "split", "L14",
                               "XPositionAbs=\"200\" XSizeAbs=\"4\" YPositionAbs=\"0\" YSizeAbs=\"100\" "
                               "LayoutOrder=\"1\""),
                   504, 100);
    RCPtr<LSplitterBase> split = page.Get<LSplitterBase> ("split");
    RCPtr<LControl> left = page.Get<LControl> ("left");
    ASSERT_TRUE (split != nullptr && left != nullptr) << page.createOutput;
    page.Drag (202, 50, 262, 50);
    EXPECT_EQ (260.0, split->GetRect().x);
    EXPECT_EQ (200.0, left->GetRect().width);
    EXPECT_TRUE (split->GetDraggedControl() == nullptr);
}

} // namespace

} // namespace splitter_drag_test
