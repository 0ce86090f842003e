// The scroll view (as the panel it is the base of): extent, bars shown only
// while the content does not fit, the bars and the offset in step both
// ways, stepped scrolling, limits, the wheel and the automatic extent.
#include "ScrollingTestHelpers.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace KZ;
using namespace KZTest;

namespace
{

// The values are bits, so View can test for each bar with a mask, and 0 asks for no bars.
enum Bars
{
    kVertical = 1,
    kHorizontal = 2,
    kBoth = 3
};

// "view", a panel of w x h at (0, 0) with 15-pixel bars docked on its
// right and bottom edges, and the given children and create parameters.
std::string View (int w, int h, int bars, const std::string& children = "", const std::string& params = "")
{
    std::string inner = params.empty() ? "" : ParamList (params);
    // ScrollBarAt adds 40 for the two buttons, so a track of h - 40 makes the bar as tall as the
    // view.
    if ((bars & kVertical) != 0)
        inner += ScrollBarAt ("vBar", true, w - 15, 0, h - 40, 15, kDocked);
    // This bar is w - 15 long in all, which leaves the corner to the vertical bar: 285 pixels in a
    // view 300 wide.
    if ((bars & kHorizontal) != 0)
        inner += ScrollBarAt ("hBar", false, 0, h - 15, w - 55, 15, kDocked);
    return Placed ("Framework.Panel", "view", "LL", 0, 0, w, h, "", inner + children);
}

std::string Content (int w, int h) { return Placed ("Framework.Panel", "content", "LL", 0, 0, w, h); }

std::string AutoExtent() { return CreateParam ("AUTO_CLIENT_EXTENT_X", "true") + CreateParam ("AUTO_CLIENT_EXTENT_Y", "true"); }

// What GetScrollLimits gives for an axis without an extent. It is a power of two, so the double is
// exact and can be compared with EXPECT_EQ.
constexpr double kUnbounded = 4503599627370496.0;

} // namespace

// All bar settings follow from a viewport 250 high over content of 1000. The thumb is 250 / 1000,
// the range is the 750 pixels left to scroll, a page is one viewport of that range (250 / 750) and
// a line a tenth of a viewport (25 / 750).
TEST (ScrollView, ProportionalAxisMapsTheBarToPixels)
{
    ScrollPage page (View (300, 250, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr && view->GetVerticalBar() != nullptr) << page.createOutput;
    // The bar is found and kept even while it is hidden, so a null check on GetVerticalBar does
    // not tell whether it shows.
    EXPECT_FALSE (view->IsVerticalBarShowing()) << "nothing to scroll yet";

    EXPECT_EQ (KZ_OK, view->SetClientExtent (100, 1000));
    const RCPtr<LScrollbar> bar = view->GetVerticalBar();
    EXPECT_TRUE (view->IsVerticalBarShowing());
    EXPECT_EQ (250.0, view->GetLayoutArea().height);
    EXPECT_EQ (285.0, view->GetLayoutArea().width) << "less the bar";
    EXPECT_DOUBLE_EQ (0.25, bar->GetThumbProportion());
    EXPECT_FLOAT_EQ (1.0f / 3.0f, static_cast<float> (bar->GetPageStep()));
    EXPECT_FLOAT_EQ (1.0f / 30.0f, static_cast<float> (bar->GetLineStep()));
    EXPECT_EQ (0.0, bar->NormalizedToValue (0.0));
    EXPECT_EQ (750.0, bar->NormalizedToValue (1.0));

    // This is the way from the bar to the offset; OffsetFromCodeMovesTheBarOnce covers the other
    // way.
    bar->SetValue (0.5);
    EXPECT_EQ (375.0, view->GetScrollOffset().y);
    EXPECT_EQ (0.0, view->GetScrollOffset().x);
}

// The bar counts steps of 20 pixels here. Content of 200 has 10 steps and the 85-pixel viewport
// shows 4 whole ones, so 6 are left to scroll: a line is 1 / 6, a page 4 / 6 and the thumb 4 / 10,
// not 85 / 200.
TEST (ScrollView, SteppedAxisScrollsByWholeSteps)
{
    ScrollPage page (View (300, 85, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr && view->GetVerticalBar() != nullptr) << page.createOutput;
    view->SetStepMode (1, 1, 20);
    view->SetClientExtent (100, 200);
    const RCPtr<LScrollbar> bar = view->GetVerticalBar();
    ASSERT_TRUE (view->IsVerticalBarShowing());
    EXPECT_DOUBLE_EQ (1.0 / 6.0, bar->GetLineStep());
    EXPECT_DOUBLE_EQ (2.0 / 3.0, bar->GetPageStep());
    EXPECT_DOUBLE_EQ (0.4, bar->GetThumbProportion());
    EXPECT_EQ (6.0, bar->NormalizedToValue (1.0));

    // A part of a step is dropped, not rounded: 3.7 gives 3 steps, or 60 pixels, where rounding
    // would give 80.
    bar->SetScaledValue (3.7);
    EXPECT_EQ (60.0, view->GetScrollOffset().y);
}

TEST (ScrollView, StepOfNoPixelsScrollsByPixels)
{
    ScrollPage page (View (300, 250, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr && view->GetVerticalBar() != nullptr) << page.createOutput;
    // A step of 0 cannot be divided by, so the axis must behave as in
    // ProportionalAxisMapsTheBarToPixels, with the same range of 750 pixels.
    view->SetStepMode (1, 1, 0);
    view->SetClientExtent (100, 1000);
    const RCPtr<LScrollbar> bar = view->GetVerticalBar();
    EXPECT_DOUBLE_EQ (0.25, bar->GetThumbProportion());
    EXPECT_EQ (750.0, bar->NormalizedToValue (1.0));
    bar->SetValue (0.5);
    EXPECT_EQ (375.0, view->GetScrollOffset().y);
}

// A bar takes 15 pixels from the other axis and can so make the second bar necessary. Content of
// 301 x 186 needs the horizontal bar, which leaves a height of 185, one too few, so both show; 301
// x 185 just fits with one. Likewise 286 x 201 needs both bars and 285 x 201 only the vertical
// one. An exact fit of 300 x 200 needs none.
TEST (ScrollView, BarsShowOnlyWhileTheContentDoesNotFit)
{
    const struct
    {
        int width, height;
        bool vertical, horizontal;
    } cases[] = {
        { 300, 200, false, false }, { 301, 100, false, true }, { 285, 201, true, false },
        { 301, 186, true, true },   { 301, 185, false, true }, { 286, 201, true, true },
    };
    for (const auto& c : cases)
    {
        ScrollPage page (View (300, 200, kBoth, Content (c.width, c.height), AutoExtent()));
        const RCPtr<LPanel> view = page.Get<LPanel> ("view");
        ASSERT_TRUE (view != nullptr) << page.createOutput;
        EXPECT_EQ (static_cast<double> (c.width), view->GetContentExtent().width);
        EXPECT_EQ (c.vertical, view->IsVerticalBarShowing()) << c.width << " x " << c.height;
        EXPECT_EQ (c.horizontal, view->IsHorizontalBarShowing()) << c.width << " x " << c.height;
        if (! c.vertical && ! c.horizontal)
        {
            // Content that fits has an extent, so its limits are 0, unlike an axis with no extent
            // at all, which is unbounded.
            const RectT<double> limits = view->GetScrollLimits();
            EXPECT_EQ (0.0, limits.width);
            EXPECT_EQ (0.0, limits.height);
        }
    }
}

// An extent of 0 means none is set. The two queries answer differently then: the limits leave the
// axis open, while the range, which is what a bar could cover, is 0. The other axis gives 1000 -
// 250 = 750 in both.
TEST (ScrollView, AxisWithoutExtentIsUnbounded)
{
    ScrollPage page (View (300, 250, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr);
    view->SetClientExtent (0, 1000);
    const RectT<double> limits = view->GetScrollLimits();
    EXPECT_EQ (kUnbounded, limits.width);
    EXPECT_EQ (750.0, limits.height);
    const SizeT<double> range = view->GetScrollRange();
    EXPECT_EQ (0.0, range.width);
    EXPECT_EQ (750.0, range.height);
}

TEST (ScrollView, UnchangedExtentSendsNothing)
{
    ScrollPage page (View (300, 250, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr);
    // The recorder joins after the page is built, so the log holds only the changes made below.
    RCPtr<LNameRecorder> recorder (new LNameRecorder (""));
    recorder->Listen (RCPtr<LNotificationDistributor> (view.Get()), { "NID_CLIENT_EXTENT_CHANGE" });
    EXPECT_EQ (KZ_OK, view->SetClientExtent (400, 500));
    EXPECT_EQ (1u, InputLog().size());
    // Doubles near 500 are about 6e-14 apart, so the sum is still 500: the call repeats the stored
    // extent, returns KZ_S_FALSE and adds nothing to the log.
    EXPECT_EQ (KZ_S_FALSE, view->SetClientExtent (400, 500 + 1e-15));
    EXPECT_EQ (1u, InputLog().size());
    EXPECT_EQ (KZ_OK, view->SetClientExtent (400, 501));
    EXPECT_EQ (2u, InputLog().size());
}

TEST (ScrollView, OffsetFromCodeMovesTheBarOnce)
{
    ScrollPage page (View (300, 250, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr && view->GetVerticalBar() != nullptr);
    view->SetClientExtent (100, 1000);
    RCPtr<LNameRecorder> recorder (new LNameRecorder (""));
    recorder->Listen (RCPtr<LNotificationDistributor> (view.Get()), { "NID_SCROLL_OFFSET_CHANGE" });
    // Moving the bar to 150 / 750 = 0.2 makes it announce a new value. If the view acted on that
    // as on a user's scroll, a second offset change would be logged.
    view->SetScrollOffset (PointT<double> (0, 150));
    EXPECT_DOUBLE_EQ (0.2, view->GetVerticalBar()->GetValue());
    EXPECT_EQ (150.0, view->GetScrollOffset().y);
    EXPECT_EQ (1u, InputLog().size()) << "the bar's change does not scroll again";
    view->SetScrollOffset (PointT<double> (0, 5000));
    EXPECT_DOUBLE_EQ (1.0, view->GetVerticalBar()->GetValue()) << "beyond the range: the bar's end";
}

// The kind and the modifiers together choose the bar and the step. Kind 0 scrolls vertically, or
// horizontally with 0x40; kind 2 scrolls horizontally; kind 1 does nothing here. With 0x8 the step
// is a whole viewport, 185 or 285 pixels, instead of a line.
TEST (ScrollView, WheelPicksTheBarAndTheStep)
{
    const struct
    {
        int kind;
        std::uint32_t modifiers;
        double x, y; // offsets afterwards; -1 for one line, a tenth of the viewport
    } cases[] = {
        { 0, 0, 0, -1 }, { 1, 0, 0, 0 }, { 0, 0x40, -1, 0 }, { 0, 0x8, 0, 185 }, { 2, 0, -1, 0 }, { 2, 0x8, 285, 0 },
    };
    for (const auto& c : cases)
    {
        // A fresh page for each case keeps the offset starting at 0, so the offset read afterwards
        // is the step itself.
        ScrollPage page (View (300, 200, kBoth));
        const RCPtr<LPanel> view = page.Get<LPanel> ("view");
        ASSERT_TRUE (view != nullptr);
        view->SetClientExtent (1000, 1000);
        ASSERT_TRUE (view->IsVerticalBarShowing() && view->IsHorizontalBarShowing());
        page.Wheel (100, 100, c.modifiers, c.kind);
        const PointT<double> offset = view->GetScrollOffset();
        // Viewport 285 x 185: lines of 28.5 and 18.5 pixels.
        for (const auto& [got, want, line] : { std::tuple (offset.x, c.x, 28.5), std::tuple (offset.y, c.y, 18.5) })
        {
            // The half pixel of tolerance accepts a line of 18.5 as 18 or 19, whichever way the
            // offset is rounded.
            if (want < 0)
                EXPECT_NEAR (line, got, 0.5) << c.kind << " " << c.modifiers;
            else
                EXPECT_EQ (want, got) << c.kind << " " << c.modifiers;
        }
    }
}

TEST (ScrollView, WithoutBarsTheWheelGoesOn)
{
    ScrollPage page (View (300, 200, 0, Content (600, 600), AutoExtent()));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr);
    EXPECT_EQ (600.0, view->GetContentExtent().height) << "the automatic extent works without bars";
    RCPtr<LMouseWheelParam> wheel (new LMouseWheelParam (PointT<std::int32_t> (10, 10), 0, 0));
    // The handlers are called directly so that their result can be read: KZ_S_FALSE says that the
    // view did not use the wheel, even though the content is larger than the view.
    EXPECT_EQ (KZ_S_FALSE, view->OnVerticalWheel (wheel));
    EXPECT_EQ (KZ_S_FALSE, view->OnHorizontalWheel (wheel));
    // Without bars nothing is taken off the layout area, so it keeps the full width.
    EXPECT_EQ (300.0, view->GetLayoutArea().width);
}

// Only the word "true" switches an axis on, in upper or lower case and with white space around it;
// "yes", "1" and an empty text leave it off. Each axis reads its own parameter, and one that is
// off keeps an extent of 0 although the content has a size.
TEST (ScrollView, AutomaticExtentFromCreateParameters)
{
    const struct
    {
        const char* x;
        const char* y;
        double width, height;
    } cases[] = {
        { "true", " \tTRUE\r\n ", 640, 480 }, { "yes", "True", 0, 480 }, { "false", "", 0, 0 }, { "TRUE", "1", 640, 0 },
    };
    for (const auto& c : cases)
    {
        ScrollPage page (View (300, 200, kBoth, Content (640, 480),
                               CreateParam ("AUTO_CLIENT_EXTENT_X", c.x) + CreateParam ("AUTO_CLIENT_EXTENT_Y", c.y)));
        const RCPtr<LPanel> view = page.Get<LPanel> ("view");
        ASSERT_TRUE (view != nullptr);
        EXPECT_EQ (c.width, view->GetContentExtent().width) << c.x;
        EXPECT_EQ (c.height, view->GetContentExtent().height) << c.y;
    }
}

TEST (ScrollView, ExtentFollowsAMovingChild)
{
    ScrollPage page (View (300, 200, kBoth, Content (100, 100), AutoExtent()));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    const RCPtr<LControl> content = page.Get<LControl> ("view/content");
    ASSERT_TRUE (view != nullptr && content != nullptr);
    EXPECT_FALSE (view->IsVerticalBarShowing());
    PositionSpec position;
    SizeSpec size;
    // Reading the current placement first lets the test change the absolute height alone and hand
    // the rest back as it was.
    content->GetPosition (1, position, size);
    size.abs = 700;
    content->SetPosition (1, position, size);
    // Nobody calls SetClientExtent here: moving the child alone must update the extent, and 700 no
    // longer fits the height of 200.
    EXPECT_EQ (700.0, view->GetContentExtent().height);
    EXPECT_TRUE (view->IsVerticalBarShowing());
}

// SetScrollOffset holds back the view's handler for NID_VALUE_CHANGE while it moves the bar, which
// needs an entry for that bar. Without the entry the failure goes to stderr, and both the offset
// and the bar must still be updated.
TEST (ScrollView, FailedSuspensionIsReportedNotThrown)
{
    ScrollPage page (View (300, 250, kVertical));
    const RCPtr<LPanel> view = page.Get<LPanel> ("view");
    ASSERT_TRUE (view != nullptr && view->GetVerticalBar() != nullptr);
    view->SetClientExtent (100, 1000);
    // The view's entry for the bar is gone: holding it back cannot work.
    ASSERT_TRUE (view->GetScrollViewHandler()->RemoveHandler (
        RCPtr<LNotificationDistributor> (view->GetVerticalBar().Get()), "NID_VALUE_CHANGE"));
    // Declared outside because EXPECT_NO_THROW runs its statement in a scope of its own, and the
    // text is needed afterwards.
    std::string written;
    EXPECT_NO_THROW (written = CapturedStderrOf ([&] { view->SetScrollOffset (PointT<double> (0, 375)); }));
    EXPECT_NE (std::string::npos, written.find ("could not be held back")) << written;
    EXPECT_EQ (375.0, view->GetScrollOffset().y);
    // 375 of the 750 pixels of range is 0.5.
    EXPECT_DOUBLE_EQ (0.5, view->GetVerticalBar()->GetValue()) << "the bar still shows the offset";
}
