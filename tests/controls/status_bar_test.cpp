// The status bar alone in a window: posted texts shown at the next idle tick
// (the newest only), texts shown at once with a repaint of the whole window,
// no focus, collapsing and expanding, and its bad setups.
#include "BarControlsHelpers.h"

#include <gtest/gtest.h>

namespace status_bar_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// The table id joins the owner's class and the control's name, so this text belongs to a control
// "label1" inside a status bar. The name has to match the one in kLabel.
const char* const kStrings = "<S><StringTable ID=\"Framework.StatusBar|label1\"><String ID=\"LABEL\">"
                             "<Locale LCID=\"9\">Ready</Locale></String></StringTable></S>";

// The bar takes the bottom 20 of the page's 200 pixels, below a panel of 180. An empty barChildren
// gives a bar without its label, the bad setup tested further down.
std::string StatusPage (const std::string& barChildren)
{
    return Spec ("Framework.Panel", "other", "LL",
                 "XPositionAbs=\"0\" YPositionAbs=\"0\" XSizeAbs=\"300\" YSizeAbs=\"180\" TabStop=\"1\"")
           + Spec (LStatusBar::kClassName, "status", "LL",
                   "XPositionAbs=\"0\" YPositionAbs=\"180\" XSizeAbs=\"300\" YSizeAbs=\"20\" TabStop=\"2\"", barChildren);
}

// The label fills the bar completely, at 0, 0 within it and with the same 300 by 20 size.
const std::string kLabel =
    Spec (LLabel::kClassName, "label1", "TB", "XPositionAbs=\"0\" YPositionAbs=\"0\" XSizeAbs=\"300\" YSizeAbs=\"20\"");

struct StatusFixture
{
    StatusFixture() : page (StatusPage (kLabel), 300, 200, kStrings)
    {
        bar = page.Get<LStatusBar> ("status");
        // If the bar could not be created the label stays null too, so the tests stop at their
        // ASSERT and print the creation output instead of dereferencing a null pointer.
        label = bar != nullptr ? bar->GetLabel() : RCPtr<LLabel>();
    }
    // Dereferences the label without a check, so a test has to assert that it is not null first.
    std::string Shown() const { return label->GetText().GetCString(); }

    // Declared first and so destroyed last: the references to the label and the bar are given up
    // before the page goes.
    BarsPage page;
    RCPtr<LStatusBar> bar;
    RCPtr<LLabel> label;
};

TEST (StatusBar, PostedTextsShowTheNewestAtTheNextIdleTick)
{
    StatusFixture f;
    ASSERT_TRUE (f.bar != nullptr && f.label != nullptr) << f.page.createOutput;
    EXPECT_EQ ("Ready", f.Shown());
    EXPECT_EQ ("Ready", std::string (f.bar->GetDefaultText().GetCString()));
    for (const char* text : { "A", "B", "C" })
        EXPECT_EQ (KZ_OK, f.bar->PostStatusText (text));
    // Posting only queues the text. The label keeps its default until the tick.
    EXPECT_EQ ("Ready", f.Shown());
    f.page.Tick();
    EXPECT_EQ ("C", f.Shown());
    // The tick empties the queue: "A" and "B" are dropped, not kept for later ticks.
    EXPECT_EQ (0u, f.bar->GetQueuedCount());
    // Nothing older comes later.
    f.page.Tick();
    EXPECT_EQ ("C", f.Shown());
}

TEST (StatusBar, TextShownAtOnceReplacesTheQueuedOneAndRepaintsTheWindow)
{
    StatusFixture f;
    ASSERT_TRUE (f.bar != nullptr && f.label != nullptr) << f.page.createOutput;
    // The tick and the clearing put earlier painting out of the way, so the repaints and the
    // update count below come from the calls that follow.
    f.page.Tick();
    f.page.window.repaints.clear();
    const int updates = f.page.window.updateCount;
    ASSERT_EQ (KZ_OK, f.bar->PostStatusText ("A"));
    EXPECT_EQ (KZ_OK, f.bar->SetStatusTextNow ("X"));
    EXPECT_EQ ("X", f.Shown());
    EXPECT_EQ (0u, f.bar->GetQueuedCount());
    bool whole = false;
    // One rectangle covering the full 300 by 200 window is enough; other, smaller repaints may
    // stand beside it.
    for (const RectT<long>& r : f.page.window.repaints)
        whole = whole || (r.x == 0 && r.y == 0 && r.width == 300 && r.height == 200);
    EXPECT_TRUE (whole);
    // Exactly one update of the window is expected for the text shown at once, and none for the
    // posted one.
    EXPECT_EQ (updates + 1, f.page.window.updateCount);
    // The queued "A" was discarded by the immediate text. Had it survived, this tick would put it
    // over "X".
    f.page.Tick();
    EXPECT_EQ ("X", f.Shown());
}

TEST (StatusBar, NeverTakesTheFocusAlsoWhenClicked)
{
    StatusFixture f;
    ASSERT_TRUE (f.bar != nullptr) << f.page.createOutput;
    EXPECT_TRUE (f.bar->IsNotFocusable());
    // The point 150, 190 is inside the bar, which covers y 180 to 199.
    f.page.Move (150, 190);
    f.page.Press (150, 190);
    f.page.Release (150, 190);
    EXPECT_FALSE (f.bar->HasFocus());
    EXPECT_TRUE (f.page.root->GetFocusedControl() != RCPtr<LControl> (f.bar));
    // Asking for the focus directly is refused as well, not just the click.
    f.bar->SetFocus (true);
    EXPECT_FALSE (f.bar->HasFocus());
}

TEST (StatusBar, CollapseThenExpandRestoresTheHeight)
{
    StatusFixture f;
    ASSERT_TRUE (f.bar != nullptr) << f.page.createOutput;
    EXPECT_EQ (20.0, f.bar->GetNormalHeight());
    struct Step
    {
        // A member pointer lets the table choose the call. Two rounds are run because the second
        // Collapse must again remember 20, not the 0 left by the first.
        KZRESULT (LStatusBar::*action)();
        double height;
    } const steps[] = { { &LStatusBar::Collapse, 0.0 }, { &LStatusBar::Expand, 20.0 },
                        { &LStatusBar::Collapse, 0.0 }, { &LStatusBar::Expand, 20.0 } };
    for (const Step& step : steps)
    {
        EXPECT_EQ (KZ_OK, ((*f.bar).*step.action)());
        EXPECT_EQ (step.height, f.bar->GetRect().height);
        // The top edge stays at 180 in both states; only the height changes.
        EXPECT_EQ (180.0, f.bar->GetRect().y);
    }
}

TEST (StatusBar, WithoutItsLabelAcceptsTextsAndShowsNone)
{
    BarsPage page (StatusPage (""), 300, 200, kStrings);
    RCPtr<LStatusBar> bar = page.Get<LStatusBar> ("status");
    ASSERT_TRUE (bar != nullptr) << page.createOutput;
    // The missing label is reported while the page is created, yet the bar itself still comes into
    // being.
    EXPECT_NE (std::string::npos, page.createOutput.find ("StatusBar")) << page.createOutput;
    EXPECT_TRUE (bar->GetLabel() == nullptr);
    EXPECT_TRUE (bar->GetDefaultText().IsEmpty());
    // Without a label both ways of setting a text still succeed, and nothing is left in the queue
    // afterwards.
    EXPECT_EQ (KZ_OK, bar->PostStatusText ("A"));
    page.Tick();
    EXPECT_EQ (KZ_OK, bar->SetStatusTextNow ("B"));
    EXPECT_EQ (0u, bar->GetQueuedCount());
}

TEST (StatusBar, UninitialisedOrReleasedRefusesPostsAndHoldsNothing)
{
    FakeApplicationServices services;
    // The bar is created without a parent and never initialised. It is also released inside the
    // lambda, so anything its destructor writes is captured too.
    const std::string written = CapturedStderrOf ([] {
        RCPtr<LStatusBar> bare (new LStatusBar (nullptr, "s"));
        // A negative KZRESULT means failure. The refused text must not be queued either, which the
        // next check confirms.
        EXPECT_LT (bare->PostStatusText ("A"), 0);
        EXPECT_EQ (0u, bare->GetQueuedCount());
        EXPECT_TRUE (bare->GetLabel() == nullptr);
    });
    EXPECT_EQ (std::string::npos, written.find ("StatusBar")) << written;
}

// Counts its destructions.
class LCountedStatusBar : public LStatusBar
{
public:
    LCountedStatusBar (const RCPtr<LControl>& parent, const StringT& name) : LStatusBar (parent, name) {}
    ~LCountedStatusBar() override { ++Destroyed(); }
    // The counter is shared by the whole class and outlives each bar, so the test sets it to 0
    // before it starts.
    static int& Destroyed()
    {
        static int count = 0;
        return count;
    }
};

TEST (StatusBar, TreeReleasedWithQueuedTextsDestroysTheBar)
{
    // The bar is the target of its own queue: that reference must not keep it.
    LCountedStatusBar::Destroyed() = 0;
    {
        // The counting class is registered under the status bar's own class name, so the unchanged
        // page markup creates it.
        BarsPage page (StatusPage (kLabel), 300, 200, kStrings, "", [] (LControlFactory& factory) {
            factory.RegisterClass (LStatusBar::kClassName, &ControlCreator<LCountedStatusBar>);
        });
        RCPtr<LStatusBar> bar = page.Get<LStatusBar> ("status");
        ASSERT_TRUE (bar != nullptr) << page.createOutput;
        // No tick follows, so both texts are still queued when the block ends and the page is torn
        // down.
        EXPECT_EQ (KZ_OK, bar->PostStatusText ("A"));
        EXPECT_EQ (KZ_OK, bar->PostStatusText ("B"));
        EXPECT_EQ (0, LCountedStatusBar::Destroyed());
    }
    // The local reference goes first, then the page. A count of 0 would mean that the queue still
    // held the bar, and 2 that a second one had been made.
    EXPECT_EQ (1, LCountedStatusBar::Destroyed());
}

} // namespace

} // namespace status_bar_test
