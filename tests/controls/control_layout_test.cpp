// Placement of controls from their layout descriptors, the ripple of a
// changed rectangle, scrolling and z order; headless, with controls built in
// code and looks made from descriptors.
#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"
#include "CoreTestHelpers.h"
#include "FakeMeasurer.h"
#include "FakeOSWindow.h"
#include "Utilities/Graphics/Colorizer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace control_layout_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// One log is shared by the whole process, so hook calls from different controls land in a single
// list in call order. Entries stay until cleared, which is why a test clears it just before the
// action it checks.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// A control with a layout of its own that logs the layout hooks and counts
// what it invalidates.
class LTestControl : public LControl
{
public:
    // The control gets its own layout descriptor and a handler bound to itself before SetCreated.
    // No rectangle is calculated here: a test fills in the descriptor and then calls
    // CalcRectangle.
    LTestControl (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name)
    {
        mLayout = new LLayoutDescriptor();
        mHandler = new Handler (this);
        SetCreated();
    }

    // The name matters beyond the log: layout fields such as XPositionControl and XMaxSizeControl
    // refer to a control by this string.
    static RCPtr<LTestControl> Make (const RCPtr<LControl>& parent, const char* name)
    {
        return RCPtr<LTestControl> (new LTestControl (parent, name));
    }

    // Gives direct write access to the descriptor. The tests follow such writes with
    // CalcRectangle, whereas SetPosition and SetSize lay the control out themselves.
    LLayoutDescriptor& Layout() { return *mLayout; }

    // AddLook appends, so the new look's index is the count less one. Selecting it makes its
    // client part the one the layout measures against.
    void UseLook (const RCPtr<LLookDescriptor>& descriptor)
    {
        AddLook (LLook::Create (descriptor, false));
        SelectLook (static_cast<int> (GetLookCount()) - 1);
    }

    // The entry is written before the base class runs, so entries caused by the nested layout
    // follow it and the log reads from the outside in.
    KZRESULT UpdateLayout() override
    {
        Log().push_back ("update " + Name());
        return LControl::UpdateLayout();
    }
    // Reached when a calculated rectangle differs from the current one, so the count tells real
    // changes from mere recalculations. Unlike the other overrides it does not call the base
    // class.
    KZRESULT BeginRectangleChange() override
    {
        ++rectangleChanges;
        Log().push_back ("change " + Name());
        return KZ_OK;
    }
    // Here the entry names the parent first and the child second, as in "child of top: b". It too
    // is written before the base class passes the change on.
    void OnChildLayoutChanged (LControl* child) override
    {
        Log().push_back ("child of " + Name() + ": " + child->GetName().GetCString());
        LControl::OnChildLayoutChanged (child);
    }
    // Counts calls rather than painted area, so a test can tell whether a control asked for its
    // own repaint or was covered by its parent's.
    KZRESULT InvalidateRect (const RectT<double>& rect, bool clip) override
    {
        ++invalidations;
        return LControl::InvalidateRect (rect, clip);
    }

    // Records whether the payload was null instead of asserting here, so the test can check the
    // number of notes and their content together afterwards.
    NotificationHandlerResultCode OnScrolled (const RCPtr<LNotificationDistributor>&,
                                              const ConstRCPtr<LNotification>& notification)
    {
        scrollNotes.push_back (notification->GetPayload() == nullptr);
        return 1;
    }

    std::string Name() const { return GetName().GetCString(); }

    int rectangleChanges = 0;
    int invalidations = 0;
    std::vector<bool> scrollNotes; // one entry per note, true when it had no payload
};

// A solid look whose client part has the given edge offsets.
RCPtr<LLookDescriptor> LookWithClient (int left, int top, int right, int bottom)
{
    // A plain colour fill with empty bitmap references, so the look needs no image files.
    RCPtr<LColorizer> colour (new LColorizer ("c", ColorizerType::Color, Color (0.0f, 0.0f, 1.0f, 1.0f),
                                              PointT<float>(), PointT<float>(), Color()));
    RCPtr<LVisualPartDescriptor> part (new LVisualPartDescriptor ("p", BitmapReference(), 1, 1, ResizeType::Stretch,
                                                                  colour, 1.0f, BitmapReference()));
    // Offsets count from the matching edge with positive values going right and down, so an inset
    // needs negative right and bottom values. With (3, 2, -3, -2) the client area of a 100 wide
    // control starts at 3 and ends at 97, which is 94 wide.
    DockedPartOffsets offsets;
    offsets.OffsetFlags = DockedPartOffsets::kAllOffsets;
    offsets.OffsetLeft = left;
    offsets.OffsetTop = top;
    offsets.OffsetRight = right;
    offsets.OffsetBottom = bottom;
    RCPtr<LLookDescriptor> look (new LLookDescriptor ("L"));
    look->ClientPart = new LDockedPart (part, offsets);
    return look;
}

// A top-level control filling a window of the given size.
struct Window
{
    // The window size and the look must be in place before SetRootControl, which lays the top
    // control out to fill the window. The log is cleared last so that a test starts without the
    // entries of this set-up.
    Window (long width, long height, const RCPtr<LLookDescriptor>& look = nullptr)
        : root (new LRootWindow (nullptr, &os)), top (LTestControl::Make (nullptr, "top"))
    {
        os.width = width;
        os.height = height;
        if (look != nullptr)
            top->UseLook (look);
        root->SetRootControl (RCPtr<LControl> (top));
        Log().clear();
    }
    // Detaches the top control while the root window and the fake system window still exist, since
    // the members are destroyed after this body.
    ~Window() { root->SetRootControl (nullptr); }

    // Declared before the root window, which keeps its address: members are built in this order
    // and destroyed in reverse, so it outlives the root.
    KZTest::FakeOSWindow os;
    RCPtr<LRootWindow> root;
    RCPtr<LTestControl> top;
};

RectT<double> RectOf (const LControl& control) { return control.GetRect(); }

} // namespace

//==============================================================================
TEST (ControlLayout, HorizontalPlacementRules)
{
    struct Case
    {
        const char* what;
        bool parentHasBorder; // client area (3, 2) inside, 6 narrower
        float anchor;
        LayoutReference positionReference;
        float positionRel;
        double positionAbs;
        LayoutReference sizeReference;
        float sizeRel;
        double sizeAbs;
        double x, width;
    };
    // With a size reference of Self the size is a length; with another reference it names where
    // the far edge lies. So Parent, 1.0 and -10 put the edge at 90 in the parent, which is 87 in
    // client coordinates after the border of 3. Centring 21 on 50 gives edges 39.5 and 60.5,
    // rounded to 40 and 61. The last row starts at the sibling's right edge, 35, plus 5.
    const Case cases[] = {
        { "defaults", false, 0.0f, LayoutReference::Client, 0.0f, 0.0, LayoutReference::Self, 0.0f, 16.0, 0, 16 },
        { "centred on the middle, edges rounded", false, 0.5f, LayoutReference::Client, 0.5f, 0.0,
          LayoutReference::Self, 0.0f, 21.0, 40, 21 },
        { "size to 10 before the parent's edge", true, 0.0f, LayoutReference::Client, 0.0f, 0.0,
          LayoutReference::Parent, 1.0f, -10.0, 0, 87 },
        { "far edge before the anchor point", false, 1.0f, LayoutReference::Client, 0.0f, 50.0,
          LayoutReference::Client, 0.0f, 20.0, 20, 30 },
        { "centred and reaching the client edge", false, 0.5f, LayoutReference::Client, 0.5f, 0.0,
          LayoutReference::Client, 1.0f, 0.0, 0, 100 },
        { "position on the parent rectangle", true, 0.0f, LayoutReference::Parent, 0.0f, 0.0, LayoutReference::Self,
          0.0f, 5.0, -3, 5 },
        { "after a sibling", false, 0.0f, LayoutReference::PositionControl, 1.0f, 5.0, LayoutReference::Self, 0.0f,
          10.0, 40, 10 },
    };
    for (const Case& c : cases)
    {
        Window window (c.parentHasBorder ? 100 : 100, 100,
                       c.parentHasBorder ? LookWithClient (3, 2, -3, -2) : RCPtr<LLookDescriptor>());
        // The sibling is calculated first, because a control placed against it reads its finished
        // rectangle, here 10 to 35.
        RCPtr<LTestControl> sibling = LTestControl::Make (RCPtr<LControl> (window.top), "sibling");
        sibling->Layout().XPositionAbs = 10.0;
        sibling->Layout().XSizeAbs = 25.0;
        sibling->CalcRectangle();

        RCPtr<LTestControl> control = LTestControl::Make (RCPtr<LControl> (window.top), "control");
        LLayoutDescriptor& l = control->Layout();
        l.XPlacementAnchor = c.anchor;
        l.XPositionReference = c.positionReference;
        // Set for all rows, though it takes effect just where the position reference is
        // PositionControl.
        l.XPositionControl = "sibling";
        l.XPositionRel = c.positionRel;
        l.XPositionAbs = c.positionAbs;
        l.XSizeReference = c.sizeReference;
        l.XSizeRel = c.sizeRel;
        l.XSizeAbs = c.sizeAbs;
        EXPECT_EQ (KZ_OK, control->CalcRectangle()) << c.what;
        // The vertical fields keep their defaults, hence y 0 and height 40 in all rows. The
        // rectangle is in the parent's client coordinates, so a border does not shift y.
        EXPECT_EQ (RectT<double> (c.x, 0, c.width, 40), RectOf (*control)) << c.what;
    }
}

TEST (ControlLayout, DockedChildKeepsItsVisiblePlaceWhileTheParentScrolls)
{
    Window window (200, 100);
    RCPtr<LTestControl> docked = LTestControl::Make (RCPtr<LControl> (window.top), "docked");
    RCPtr<LTestControl> content = LTestControl::Make (RCPtr<LControl> (window.top), "content");
    for (LTestControl* c : { docked.Get(), content.Get() })
    {
        c->Layout().XPositionAbs = 10.0;
        c->Layout().YPositionAbs = 5.0;
    }
    // Docked on the x axis alone, so one control shows both behaviours: x follows the scroll
    // offset and y scrolls like ordinary content.
    docked->Layout().XIsDocked = true;
    docked->CalcRectangle();
    content->CalcRectangle();

    EXPECT_EQ (KZ_OK, window.top->SetScrollOffset (PointT<double> (30, 20)));
    // Docking adds the offset to the stored rectangle, 10 + 30 = 40, while content keeps its 10.
    EXPECT_EQ (RectT<double> (40, 5, 16, 40), RectOf (*docked));
    EXPECT_EQ (RectT<double> (10, 5, 16, 40), RectOf (*content));
    // The place in the parent is the rectangle less the scroll offset: 40 - 30 = 10 for the docked
    // x, 10 - 30 = -20 for the content, and 5 - 20 = -15 for both on y.
    EXPECT_EQ (PointT<double> (10, -15), docked->GetRectInParent());
    EXPECT_EQ (PointT<double> (-20, -15), content->GetRectInParent());
}

// Scrolling moves a docked child inside the parent's own repaint, without
// repainting it twice.
TEST (ControlLayout, DockedChildMovesWithinTheScrollRepaint)
{
    Window window (200, 100);
    RCPtr<LTestControl> docked = LTestControl::Make (RCPtr<LControl> (window.top), "docked");
    docked->Layout().XPositionAbs = 150.0;
    docked->Layout().XIsDocked = true;
    docked->CalcRectangle();
    // Takes away the repaints of the set-up, so the region taken after the scroll holds what the
    // scroll itself caused.
    RgnLight before;
    window.root->TakeInvalidRegion (before);
    const int dockedInvalidations = docked->invalidations;

    EXPECT_EQ (KZ_OK, window.top->SetScrollOffset (PointT<double> (30, 0)));
    EXPECT_EQ (RectT<double> (180, 0, 16, 40), RectOf (*docked));
    EXPECT_EQ (dockedInvalidations, docked->invalidations) << "the parent's repaint holds the docked child's";
    RgnLight repaint;
    window.root->TakeInvalidRegion (repaint);
    // Starts from the child's visible place, 150 to 166, and removes what was repainted. An empty
    // rest means full cover; a larger repaint also passes.
    RgnLight uncovered;
    uncovered.AddRect (RgnRect (150, 0, 166, 40));
    uncovered.SubtractRegion (repaint);
    EXPECT_TRUE (uncovered.IsEmpty());
}

// A sibling placed against another follows it past siblings that do not.
TEST (ControlLayout, AFollowerFollowsPastIndependentSiblings)
{
    Window window (200, 100);
    RCPtr<LControl> top (window.top);
    RCPtr<LTestControl> lead = LTestControl::Make (top, "lead");
    RCPtr<LTestControl> free1 = LTestControl::Make (top, "free1");
    RCPtr<LTestControl> free2 = LTestControl::Make (top, "free2");
    RCPtr<LTestControl> follower = LTestControl::Make (top, "follower");
    free2->Layout().XPositionAbs = 60.0;
    follower->Layout().YPositionReference = LayoutReference::PositionControl;
    follower->Layout().YPositionControl = "lead";
    // A relative position of 1 means the far edge of the referenced control, so the follower
    // starts at the lead's bottom, y 40.
    follower->Layout().YPositionRel = 1.0f;
    for (LTestControl* control : { lead.Get(), free1.Get(), free2.Get(), follower.Get() })
        control->CalcRectangle();
    EXPECT_EQ (RectT<double> (0, 40, 16, 40), RectOf (*follower));

    PositionSpec position;
    SizeSpec size;
    // The current specifications are read first so that changing one field leaves the rest of the
    // axis as it was. Axis 0 is horizontal and 1 is vertical.
    ASSERT_EQ (KZ_OK, lead->GetPosition (1, position, size));
    position.abs = 25.0;
    EXPECT_EQ (KZ_OK, lead->SetPosition (1, position, size));
    // The lead now spans 25 to 65, and the follower moved without a call of its own. The two free
    // siblings made between them must not end the search for followers.
    EXPECT_EQ (RectT<double> (0, 65, 16, 40), RectOf (*follower));
    EXPECT_EQ (RectT<double> (0, 0, 16, 40), RectOf (*free1));
    EXPECT_EQ (RectT<double> (60, 0, 16, 40), RectOf (*free2));
}

TEST (ControlLayout, ChildrenMinimumIsTheUnionOfTheClippedChildrenPlusTheBorder)
{
    Window window (300, 200);
    RCPtr<LTestControl> panel = LTestControl::Make (RCPtr<LControl> (window.top), "panel");
    panel->UseLook (LookWithClient (3, 2, -3, -2));
    struct Child
    {
        const char* name;
        double x, y, width, height;
        bool clip;
    };
    // The children are calculated before the panel because its minimum is taken from their
    // rectangles. Child a spans 5 to 25 and b 30 to 40, so the union is 35 wide, not 40: the gap
    // left of a is not counted.
    for (const Child& c : { Child { "a", 5, 5, 20, 10, true }, Child { "b", 30, 0, 10, 50, true },
                            Child { "outside", 0, 0, 120, 120, false } })
    {
        RCPtr<LTestControl> child = LTestControl::Make (RCPtr<LControl> (panel), c.name);
        LLayoutDescriptor& l = child->Layout();
        l.XPositionAbs = c.x;
        l.YPositionAbs = c.y;
        l.XSizeAbs = c.width;
        l.YSizeAbs = c.height;
        if (! c.clip)
            child->SetClipToParent (false);
        child->CalcRectangle();
    }
    LLayoutDescriptor& l = panel->Layout();
    l.XMinSizeReference = l.YMinSizeReference = LimitReference::Control;
    // No child bears this name; it stands for the union of the children instead of one control.
    l.XMinSizeControl = l.YMinSizeControl = "Children";
    l.XMinSizeRel = l.YMinSizeRel = 1.0f;
    panel->CalcRectangle();
    // Union 35 x 50 (the child drawn outside does not count), border 6 x 4.
    EXPECT_EQ (RectT<double> (0, 0, 41, 54), RectOf (*panel));
    // A second calculation finds the same size, so the minimum does not feed on its own result and
    // grow.
    EXPECT_EQ (KZ_S_FALSE, panel->CalcRectangle());
}

TEST (ControlLayout, EqualRectangleAnswersOneWithoutHooksOrInvalidation)
{
    Window window (200, 100);
    RCPtr<LTestControl> control = LTestControl::Make (RCPtr<LControl> (window.top), "control");
    // The first calculation counts as a change because the new control does not have its 16 x 40
    // rectangle yet.
    EXPECT_EQ (KZ_OK, control->CalcRectangle());
    EXPECT_EQ (1, control->rectangleChanges);
    EXPECT_EQ (2, control->invalidations); // the old and the new area
    EXPECT_EQ (KZ_S_FALSE, control->CalcRectangle());
    // Handing over the same numbers directly takes the same early way out as recalculating them.
    EXPECT_EQ (KZ_S_FALSE, control->ApplyRectangle (PointT<double> (0, 0), SizeT<double> (16, 40)));
    EXPECT_EQ (1, control->rectangleChanges);
    EXPECT_EQ (2, control->invalidations);
}

TEST (ControlLayout, ParentRelayoutRepaintsWhereItsChildrenWereAndAre)
{
    Window window (200, 100);
    RCPtr<LTestControl> panel = LTestControl::Make (RCPtr<LControl> (window.top), "panel");
    panel->Layout().XPositionAbs = panel->Layout().YPositionAbs = 10.0;
    panel->Layout().XSizeAbs = panel->Layout().YSizeAbs = 50.0;
    RCPtr<LTestControl> child = LTestControl::Make (RCPtr<LControl> (panel), "child");
    // Half of the panel's client width: 25 at a width of 50, and 50 once the panel is 100 wide.
    // With the panel at x 10 that is 35 and 60 in the window.
    child->Layout().XPositionRel = 0.5f;
    child->Layout().XSizeAbs = child->Layout().YSizeAbs = 10.0;
    // The panel comes first, since the child's relative position needs the panel's width.
    panel->CalcRectangle();
    child->CalcRectangle();
    RgnLight before;
    window.root->TakeInvalidRegion (before);
    const int childInvalidations = child->invalidations;

    PositionSpec position;
    SizeSpec size;
    panel->GetPosition (0, position, size);
    size.abs = 100.0;
    panel->SetPosition (0, position, size);
    EXPECT_EQ (RectT<double> (50, 0, 10, 10), RectOf (*child));
    RgnLight repaint;
    window.root->TakeInvalidRegion (repaint);
    // The child's old and new places in the window, inside the panel's areas.
    for (const RgnRect& place : { RgnRect (35, 10, 45, 20), RgnRect (60, 10, 70, 20) })
    {
        RgnLight uncovered;
        uncovered.AddRect (place);
        uncovered.SubtractRegion (repaint);
        EXPECT_TRUE (uncovered.IsEmpty()) << place.left;
    }
    EXPECT_EQ (childInvalidations, child->invalidations) << "the panel's repaint holds the child's";
}

TEST (ControlLayout, ExpandingTextStopsAtTheMaximumAndWraps)
{
    // Made before any text is set and kept for the whole test, because the expected sizes rest on
    // its text widths.
    ScopedMeasurer measurer;
    // Zero offsets leave no border, so the label's size equals the size of its text.
    RCPtr<LLookDescriptor> look = LookWithClient (0, 0, 0, 0);
    look->HasTextProperties = true;
    look->TextRightRel = 1.0f;
    look->TextBottomRel = 1.0f;
    look->TextForegroundPart = look->ClientPart->Part;

    struct Case
    {
        double maximum;
        double width;
        bool wraps;
    };
    // A maximum of 0 means no limit, so the label grows to the full 160. With 115 it stops there,
    // and the text has to wrap to fit.
    for (const Case& c : { Case { 0, 160, false }, Case { 115, 115, true } })
    {
        Window window (300, 200);
        RCPtr<LTestControl> label = LTestControl::Make (RCPtr<LControl> (window.top), "label");
        label->UseLook (look);
        const RCPtr<LLook>& labelLook = label->GetLook (0);
        labelLook->SetFont (LFont::FindOrCreate ("Sans", 0, 12.0f));
        labelLook->SetText ("Hello world text"); // 160 pixels wide, one line 20 high
        LLayoutDescriptor& l = label->Layout();
        l.TextOverflowX = TextOverflow::Expand;
        l.TextOverflowY = TextOverflow::Expand;
        l.XMaxSizeAbs = c.maximum;
        // Less than one line of text, so the expected heights of 20 and 40 can come from the
        // vertical expansion alone.
        l.YSizeAbs = 10.0;
        label->CalcRectangle();
        EXPECT_EQ (c.width, label->GetRect().width) << c.maximum;
        EXPECT_EQ (c.wraps, labelLook->GetFontText()->wrap) << c.maximum;
        // Two lines at 115 ("Hello world" and "text"), one at 160.
        EXPECT_EQ (c.wraps ? 40.0 : 20.0, label->GetRect().height) << c.maximum;
    }
}

TEST (ControlLayout, SizeChangeRipplesToChildrenLaterSiblingsAndTheParent)
{
    Window window (200, 100);
    RCPtr<LControl> top (window.top);
    RCPtr<LTestControl> a = LTestControl::Make (top, "a");
    RCPtr<LTestControl> a1 = LTestControl::Make (RCPtr<LControl> (a), "a1");
    RCPtr<LTestControl> a2 = LTestControl::Make (RCPtr<LControl> (a), "a2");
    RCPtr<LTestControl> b = LTestControl::Make (top, "b");
    RCPtr<LTestControl> c = LTestControl::Make (top, "c");
    RCPtr<LTestControl> d = LTestControl::Make (top, "d");
    // b stands right of a; c and d do not depend on a.
    b->Layout().XPositionReference = LayoutReference::PositionControl;
    b->Layout().XPositionControl = "a";
    b->Layout().XPositionRel = 1.0f;
    d->Layout().XPositionAbs = 50.0;
    for (LTestControl* control : { a.Get(), a1.Get(), a2.Get(), b.Get(), c.Get(), d.Get() })
        control->CalcRectangle();
    Log().clear();

    PositionSpec position;
    SizeSpec size;
    ASSERT_EQ (KZ_OK, a->GetPosition (0, position, size));
    size.abs = 30.0;
    EXPECT_EQ (KZ_OK, a->SetPosition (0, position, size));
    // The children of a are updated first, then b moves and reports to the parent, and a reports
    // last. a1 and a2 have no "change" entry because their rectangles stay equal. The extra
    // parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ ((std::vector<std::string> { "change a", "update a1", "update a2", "change b", "child of top: b",
                                           "child of top: a" }),
               Log());
    EXPECT_EQ (RectT<double> (30, 0, 16, 40), RectOf (*b));

    // A window resize lays out every child of the top control in natural order.
    Log().clear();
    // Now a takes half the client width, so a window resize reaches it: 100 at a width of 200 and
    // 150 at 300.
    a->Layout().XSizeReference = LayoutReference::Client;
    a->Layout().XSizeRel = 0.5f;
    a->Layout().XSizeAbs = 0.0;
    a->CalcRectangle();
    // Cleared again to drop the entries of the calculation just made.
    Log().clear();
    // The fake window gets its new size before the root is told, so both sources of the size
    // agree.
    window.os.width = 300;
    window.os.height = 100;
    window.root->OnWindowResized (SizeT<long> (300, 100));
    // The later siblings come in turn, each calculated once.
    EXPECT_EQ ((std::vector<std::string> { "update top", "change top", "update a", "change a", "update a1",
                                           "update a2", "child of top: a", "update b", "change b", "child of top: b",
                                           "update c", "update d" }),
               Log());
    EXPECT_EQ (150.0, a->GetRect().width);
    EXPECT_EQ (150.0, b->GetRect().x);
}

TEST (ControlLayout, ScrollOffsetRoundsHalvesAwayFromZeroAndNotifies)
{
    Window window (200, 100);
    RCPtr<LTestControl> listener = LTestControl::Make (nullptr, "listener");
    ASSERT_GE (listener->GetHandler()->AddHandler (
                   static_cast<LControl::Handler::HandlerFunction> (&LTestControl::OnScrolled),
                   RCPtr<LNotificationDistributor> (window.top.Get()), "NID_SCROLL_OFFSET_CHANGE"),
               0);
    struct Case
    {
        PointT<double> asked, stored;
        KZRESULT result;
    };
    // The rows run on one window, each starting from the offset the row before left. The second
    // rounds to the stored (3, -3) and so changes nothing and sends no note. In the third, 0.49
    // goes to 0 and -0.5 to -1.
    const Case cases[] = {
        { { 2.5, -2.5 }, { 3, -3 }, KZ_OK },
        { { 3.4, -2.6 }, { 3, -3 }, KZ_S_FALSE },
        { { 0.49, -0.5 }, { 0, -1 }, KZ_OK },
    };
    std::size_t notes = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ (c.result, window.top->SetScrollOffset (c.asked));
        EXPECT_EQ (c.stored, window.top->GetScrollOffset());
        notes += c.result == KZ_OK ? 1 : 0;
        EXPECT_EQ (notes, listener->scrollNotes.size());
    }
    EXPECT_EQ (std::vector<bool> (notes, true), listener->scrollNotes);
    // Sets the vertical axis alone: 7.5 rounds to 8 and x keeps its 0.
    EXPECT_EQ (KZ_OK, window.top->SetScrollOffsetAxis (1, 7.5));
    EXPECT_EQ (PointT<double> (0, 8), window.top->GetScrollOffset());

    const RectT<double> limits = window.top->GetScrollLimits();
    EXPECT_EQ (RectT<double> (0, 0, 4503599627370496.0, 4503599627370496.0), limits);
    // Releases what the listener holds while the top control it listens to is still alive.
    listener->RemoveContainedReferences();
}

TEST (ControlLayout, BringToFrontAndSendToBackRenumberAtTheInt32Ends)
{
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    struct Case
    {
        bool front;
        std::int32_t a, b; // the other two siblings' orders
        std::int32_t movedZ, aZ, bZ;
    };
    // Normally the moved control goes one past the outermost sibling, 7 + 1 = 8 or -4 - 1 = -5,
    // and the others keep their orders. With a sibling already at the end of the range that step
    // would overflow, so all three are numbered from 0 in their new order.
    const Case cases[] = {
        { true, 5, 7, 8, 5, 7 },
        { true, 5, top, 2, 0, 1 },
        { false, -4, 9, -5, -4, 9 },
        { false, bottom, 9, 0, 1, 2 },
    };
    for (const Case& c : cases)
    {
        Window window (200, 100);
        RCPtr<LTestControl> a = LTestControl::Make (RCPtr<LControl> (window.top), "a");
        RCPtr<LTestControl> moved = LTestControl::Make (RCPtr<LControl> (window.top), "moved");
        RCPtr<LTestControl> b = LTestControl::Make (RCPtr<LControl> (window.top), "b");
        a->Layout().Z_Order = c.a;
        b->Layout().Z_Order = c.b;
        moved->Layout().Z_Order = 3;
        // The orders were written straight into the descriptors, so the child list has to be told
        // that its sorted order is out of date.
        window.top->GetChildren().MarkChanged();
        EXPECT_EQ (KZ_OK, c.front ? moved->BringToFront() : moved->SendToBack());
        EXPECT_EQ (c.movedZ, moved->GetLayout()->Z_Order);
        EXPECT_EQ (c.aZ, a->GetLayout()->Z_Order);
        EXPECT_EQ (c.bZ, b->GetLayout()->Z_Order);
        // The z order runs from back to front, so the front control has the last index, 2 of three
        // children.
        EXPECT_EQ (c.front ? 2 : 0, window.top->IndexOfChild (moved.Get(), kZOrder));
    }
    Window window (200, 100);
    // The top control has no parent and thus no siblings to pass, so there is nothing to change.
    EXPECT_EQ (KZ_S_FALSE, window.top->BringToFront());
}

TEST (ControlLayout, MaximumAtANamedChildMovesTheEdgeTheAnchorLeavesFree)
{
    struct Case
    {
        float anchor;
        double x, width;
    };
    // The control spans 0..100 before the limit; the child's left edge is at 30.
    for (const Case& c : { Case { 0.0f, 0, 30 }, Case { 1.0f, 30, 70 } })
    {
        Window window (200, 100);
        RCPtr<LTestControl> control = LTestControl::Make (RCPtr<LControl> (window.top), "control");
        LLayoutDescriptor& l = control->Layout();
        l.XPlacementAnchor = c.anchor;
        // Puts the anchor point at 0 or at 100, so both cases start from the same span while a
        // different edge is held.
        l.XPositionAbs = 100.0 * c.anchor;
        l.XSizeAbs = 100.0;
        RCPtr<LTestControl> marker = LTestControl::Make (RCPtr<LControl> (control), "marker");
        marker->Layout().XPositionAbs = 30.0;
        marker->Layout().XSizeAbs = 10.0;
        // The marker needs its rectangle before the control is calculated, because the limit is
        // read from it. Anchor 0 holds the left edge and pulls the right one in to 30; anchor 1
        // holds the right edge at 100 and moves the left one to 30, leaving 70.
        marker->CalcRectangle();
        l.XMaxSizeReference = LimitReference::Control;
        l.XMaxSizeControl = "marker";
        control->CalcRectangle();
        EXPECT_EQ (c.x, control->GetRect().x) << c.anchor;
        EXPECT_EQ (c.width, control->GetRect().width) << c.anchor;
    }
}

TEST (ControlLayout, SpecificationsReadBackAndBadAxesAreReported)
{
    Window window (200, 100);
    RCPtr<LTestControl> control = LTestControl::Make (RCPtr<LControl> (window.top), "control");
    PositionSpec position;
    SizeSpec size;
    position.reference = LayoutReference::Client;
    position.anchor = 0.5f;
    position.rel = 0.5f;
    size.reference = LayoutReference::Self;
    size.abs = 20.0;
    // The anchor point is half of 100 and the height 20, so the control spans 40 to 60. The
    // horizontal axis keeps its default width of 16.
    EXPECT_EQ (KZ_OK, control->SetPosition (1, position, size));
    EXPECT_EQ (RectT<double> (0, 40, 16, 20), RectOf (*control));
    PositionSpec readPosition;
    SizeSpec readSize;
    EXPECT_EQ (KZ_OK, control->GetPosition (1, readPosition, readSize));
    EXPECT_EQ (position, readPosition);
    EXPECT_EQ (size, readSize);

    LimitSpec minimum, maximum;
    minimum.abs = 30.0;
    maximum.abs = 50.0;
    EXPECT_EQ (KZ_OK, control->SetSize (0, minimum, maximum));
    // The default width of 16 is below the new minimum, so SetSize has already laid the control
    // out again at 30.
    EXPECT_EQ (30.0, control->GetRect().width);
    SizeT<double> largest;
    EXPECT_EQ (KZ_OK, control->GetMaximumSize (largest));
    // The vertical axis has no maximum set, which reads back as 0.
    EXPECT_EQ (SizeT<double> (50, 0), largest);
    // The content size: Self with 0 pixels, limited by the minimum; restored after.
    EXPECT_EQ (SizeT<double> (30, 0), control->GetMinimumSize());
    EXPECT_EQ (RectT<double> (0, 40, 30, 20), RectOf (*control));

    // Axes other than 0 and 1 are refused with an error code and an assertion on stderr. The
    // capture keeps that text for the check that it names the descriptor's source file.
    std::string log = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, control->GetPosition (2, position, size)); });
    EXPECT_TRUE (IsAssertionFrom (log, "LayoutDescriptor.cpp")) << log;
    log = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, control->GetMinMaxSize (-1, minimum, maximum)); });
    EXPECT_TRUE (IsAssertionFrom (log, "LayoutDescriptor.cpp")) << log;
}

TEST (ControlValue, ScaledValueGoesThroughTheRange)
{
    struct Case
    {
        int scale;
        double minimum, maximum;
        double asked, scaled, normalized;
    };
    // Scale 1 is logarithmic: 632.455532 is the square root of 20 x 20000 and so lands at 0.5.
    // Values outside the range are clamped, 5 to 20 and 15 to 10. The last range runs backwards,
    // so 7.5 is a quarter of the way from 10 to 0.
    const Case cases[] = {
        { 1, 20.0, 20000.0, 632.455532, 632.455532, 0.5 },
        { 1, 20.0, 20000.0, 5.0, 20.0, 0.0 },
        { 0, 0.0, 10.0, 2.5, 2.5, 0.25 },
        { 0, 0.0, 10.0, 15.0, 10.0, 1.0 },
        { 0, 10.0, 0.0, 7.5, 7.5, 0.25 },
    };
    for (const Case& c : cases)
    {
        RCPtr<LTestControl> control = LTestControl::Make (nullptr, "value");
        ASSERT_EQ (KZ_OK, control->SetValueRange (c.scale, c.minimum, c.maximum));
        // SetScaledValue returns the value after clamping. The control is then read back in both
        // forms, normalized from 0 to 1 and scaled, to show that they agree.
        EXPECT_NEAR (c.scaled, control->SetScaledValue (c.asked), 1e-6) << c.asked;
        EXPECT_NEAR (c.normalized, control->GetValue(), 1e-9) << c.asked;
        EXPECT_NEAR (c.scaled, control->GetScaledValue(), 1e-6) << c.asked;
    }
}

} // namespace control_layout_test
