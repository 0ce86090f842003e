// The tool tip made by its owner from the skin's "toolTip" descriptor: when
// it appears (after 500 ms, or at once shortly after another was hidden,
// also across the clock's wrap), when it goes (after 5000 ms, removed from
// its owner), its width limit and its place inside the window.
#include "BarControlsHelpers.h"

#include <climits>
#include <gtest/gtest.h>

namespace tool_tip_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// The table ID joins the owner's class and name with a bar, so renaming the owner needs the same
// change here.
const char* const kStrings = "<S><StringTable ID=\"Framework.Panel|owner\"><String ID=\"TOOLTIP\">"
                             "<Locale LCID=\"9\">Hint</Locale></String></StringTable></S>";

// A 300 x 200 window; "owner" at 30, 40 (100 x 50) with the text "Hint";
// the tool tip w x h.
class TipFixture
{
public:
    // The owner stays null when the page has no such control, so the tests assert on it first and
    // print createOutput.
    explicit TipFixture (int w = 100, int h = 20)
        : page (Spec ("Framework.Panel", "owner", "LL",
                      "XPositionAbs=\"30\" YPositionAbs=\"40\" XSizeAbs=\"100\" YSizeAbs=\"50\""),
                300, 200, kStrings,
                Spec (LToolTip::kClassName, "toolTip", "TB",
                      "XPositionAbs=\"0\" YPositionAbs=\"0\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
                          + std::to_string (h) + "\""))
    {
        owner = page.Get<LControl> ("owner");
    }

    // Looks the tip up by name at each call: null once it is removed, the new object after a
    // restart. A test that examines a removed tip keeps its own reference.
    RCPtr<LToolTip> Tip() { return owner != nullptr ? RCPtr<LToolTip> (owner->FindChild ("toolTip")) : nullptr; }
    bool Showing()
    {
        RCPtr<LToolTip> tip = Tip();
        return tip != nullptr && tip->IsShowing (true);
    }
    // Starts the owner's tool tip at the clock reading.
    RCPtr<LToolTip> StartAt (std::int32_t now)
    {
        // The clock is set first because the start compares it with the last hide time.
        page.SetMilliseconds (now);
        owner->ShowToolTip (true);
        return Tip();
    }
    void TickAt (std::int32_t now)
    {
        page.SetMilliseconds (now);
        page.Tick();
    }

    BarsPage page;
    RCPtr<LControl> owner;
};

TEST (ToolTip, AppearsAfterTheDelayOrAtOnceSoonAfterTheLastHide)
{
    // The gap from lastHide to start, in unsigned 32-bit arithmetic, must stay below 50 ms to show
    // at once. From INT32_MAX - 9 to INT32_MIN + 20 it is 9 + 1 + 20 = 30, so the tip shows; from
    // INT32_MAX - 100 to INT32_MIN + 100 it is 201, so it waits.
    struct Case
    {
        const char* what;
        std::int32_t lastHide;
        std::int32_t start;
        bool atOnce;
    } const cases[] = {
        { "first after start-up", 0, 100000, false },
        { "50 ms after the last", 1000, 1050, false },
        { "49 ms after the last", 1000, 1049, true },
        { "at the moment of the last", 1000, 1000, true },
        { "across the unsigned wrap", -10, 20, true },
        { "across the signed wrap", INT32_MAX - 9, INT32_MIN + 20, true },
        { "far across the signed wrap", INT32_MAX - 100, INT32_MIN + 100, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        TipFixture f;
        ASSERT_TRUE (f.owner != nullptr) << f.page.createOutput;
        // The last hide time is static and outlives the fixture; unless it is set here, a hide in
        // an earlier test could decide the result.
        LToolTip::SetLastHideTime (c.lastHide);
        RCPtr<LToolTip> tip = f.StartAt (c.start);
        ASSERT_TRUE (tip != nullptr) << f.page.createOutput;
        EXPECT_EQ ("Hint", std::string (tip->GetText().GetCString()));
        EXPECT_EQ (c.atOnce, f.Showing());
        EXPECT_EQ (c.atOnce ? LToolTip::kShown : LToolTip::kWaiting, tip->GetState());
        if (c.atOnce)
            continue;
        // Unsigned differences: the waits also cross the wrap.
        const std::int32_t at500 = static_cast<std::int32_t> (static_cast<std::uint32_t> (c.start) + 500u);
        // The delay must be exceeded: started at 100000, the tip still waits at 100500 and shows
        // at 100501.
        f.TickAt (at500);
        EXPECT_FALSE (f.Showing());
        f.TickAt (static_cast<std::int32_t> (static_cast<std::uint32_t> (at500) + 1u));
        EXPECT_TRUE (f.Showing());
        EXPECT_EQ (LToolTip::kShown, tip->GetState());
    }
}

TEST (ToolTip, HiddenAfterFiveSecondsAndRemovedFromItsOwner)
{
    TipFixture f;
    ASSERT_TRUE (f.owner != nullptr) << f.page.createOutput;
    LToolTip::SetLastHideTime (0);
    RCPtr<LToolTip> tip = f.StartAt (10000);
    ASSERT_TRUE (tip != nullptr);
    f.TickAt (10501);
    ASSERT_TRUE (f.Showing());
    // The five seconds run from the tick that showed the tip, not from the start: 15501 - 10501 is
    // exactly 5000 and still shows.
    f.TickAt (15501);
    EXPECT_TRUE (f.Showing());
    EXPECT_EQ (0, LToolTip::GetLastHideTime());
    f.TickAt (15502);
    EXPECT_FALSE (tip->IsVisible());
    EXPECT_EQ (LToolTip::kInactive, tip->GetState());
    EXPECT_EQ (15502, LToolTip::GetLastHideTime());
    f.TickAt (15503);
    EXPECT_TRUE (f.Tip() == nullptr);
    EXPECT_TRUE (tip->GetParent() == nullptr);

    // The next one within 49 ms shows at once.
    RCPtr<LToolTip> next = f.StartAt (15540);
    ASSERT_TRUE (next != nullptr);
    // The old tip is still referenced, so its address cannot be reused and a different pointer
    // means a new object.
    EXPECT_TRUE (next != tip);
    EXPECT_TRUE (f.Showing());
}

TEST (ToolTip, HidingOneThatNeverShowedKeepsTheLastHideTime)
{
    TipFixture f;
    ASSERT_TRUE (f.owner != nullptr) << f.page.createOutput;
    LToolTip::SetLastHideTime (0);
    RCPtr<LToolTip> tip = f.StartAt (3000);
    ASSERT_TRUE (tip != nullptr);
    f.page.SetMilliseconds (3100);
    f.owner->ShowToolTip (false);
    // Hidden twice (the window's and the owner's): removed, no report.
    const std::string written = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, tip->Hide()); });
    EXPECT_EQ (std::string::npos, written.find ("Assertion")) << written;
    EXPECT_EQ (LToolTip::kInactive, tip->GetState());
    // A tip that was not seen must not let the next one skip its delay.
    EXPECT_EQ (0, LToolTip::GetLastHideTime());
    f.TickAt (3200);
    EXPECT_TRUE (f.Tip() == nullptr);
    EXPECT_EQ (0, tip->GetIdleCount());
}

TEST (ToolTip, NeverWiderThanTheWindowMinusEight)
{
    TipFixture f (1000, 20);
    ASSERT_TRUE (f.owner != nullptr) << f.page.createOutput;
    LToolTip::SetLastHideTime (0);
    RCPtr<LToolTip> tip = f.StartAt (5000);
    ASSERT_TRUE (tip != nullptr);
    // The limit, 300 - 8 = 292, already holds while the tip waits, and showing it must not change
    // the width.
    EXPECT_EQ (292.0, tip->GetRect().width);
    f.TickAt (5501);
    EXPECT_TRUE (f.Showing());
    EXPECT_EQ (292.0, tip->GetRect().width);
}

TEST (ToolTip, PlacedBelowThePointerAndKeptInsideTheWindow)
{
    // The tip goes 20 below the pointer and is then pushed back inside: from 250 a width of 100
    // would pass 300, so x is 300 - 100 = 200. The wide tip is first cut to 292, giving x = 300 -
    // 292 = 8. For a tip taller than the window the top edge wins and y is 0.
    struct Case
    {
        const char* what;
        int w, h;
        long px, py;
        double x, y; // in the window
    } const cases[] = {
        { "below the pointer", 100, 20, 10, 10, 10, 30 },
        { "at the right edge", 100, 20, 250, 10, 200, 30 },
        { "at the bottom edge", 100, 20, 10, 190, 10, 180 },
        { "in the corner", 100, 20, 299, 199, 200, 180 },
        { "wide: limited first", 1000, 20, 100, 10, 8, 30 },
        { "taller than the window", 100, 500, 10, 10, 10, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        TipFixture f (c.w, c.h);
        ASSERT_TRUE (f.owner != nullptr) << f.page.createOutput;
        LToolTip::SetLastHideTime (0);
        f.page.window.pointer = PointT<long> (c.px, c.py);
        RCPtr<LToolTip> tip = f.StartAt (7000);
        ASSERT_TRUE (tip != nullptr);
        f.TickAt (7501);
        ASSERT_TRUE (f.Showing());
        const PointT<double> at = tip->GetScreenRect();
        EXPECT_EQ (c.x, at.x);
        EXPECT_EQ (c.y, at.y);
    }
}

TEST (ToolTip, HoverThroughTheWindowStartsAndEndsIt)
{
    TipFixture f;
    ASSERT_TRUE (f.owner != nullptr) << f.page.createOutput;
    LToolTip::SetLastHideTime (0);
    f.page.SetMilliseconds (20000);
    // This point lies inside the owner, which spans 30 to 130 by 40 to 90, so the move alone
    // starts the tip.
    f.page.Move (60, 60);
    RCPtr<LToolTip> tip = f.Tip();
    ASSERT_TRUE (tip != nullptr);
    EXPECT_EQ (LToolTip::kWaiting, tip->GetState());
    // The tool tip is opaque to the pointer everywhere.
    EXPECT_FALSE (tip->IsTransparentAt (PointT<double> (1.0, 1.0)));
    EXPECT_TRUE (tip->IsNotFocusable());
    f.TickAt (20501);
    EXPECT_TRUE (f.Showing());
    EXPECT_EQ (60.0, tip->GetScreenRect().x);
    EXPECT_EQ (80.0, tip->GetScreenRect().y);
    f.page.SetMilliseconds (21000);
    // Leaving the owner hides the tip and records the time during the move itself, before another
    // tick runs.
    f.page.Move (250, 150);
    EXPECT_FALSE (tip->IsVisible());
    EXPECT_EQ (21000, LToolTip::GetLastHideTime());
    f.TickAt (21001);
    EXPECT_TRUE (f.Tip() == nullptr);
}

TEST (ToolTip, WithoutParentOrWindowReportsAndStaysInactive)
{
    FakeApplicationServices services;
    const std::string written = CapturedStderrOf ([] {
        // Created and released inside the lambda, so output from the tip's whole life is captured.
        RCPtr<LToolTip> lone (new LToolTip (nullptr, "toolTip"));
        lone->PlaceAtPointer();
        EXPECT_EQ (KZ_OK, lone->Hide());
        EXPECT_EQ (LToolTip::kInactive, lone->GetState());
    });
    EXPECT_NE (std::string::npos, written.find ("ToolTip")) << written;
}

} // namespace

} // namespace tool_tip_test
