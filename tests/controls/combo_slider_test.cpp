/*
 * Drives a combo slider with simulated mouse input and direct calls, and checks that its value,
 * text, inner slider, look and drop-down panel stay in step. ComboSliderAt writes the markup,
 * ComboSliderPage builds a page from it and looks up the field and its slider, and the tests work
 * on those pointers after checking them for null. Values are fractions from 0 to 1, and the range
 * set on the field only scales the text shown. Mouse positions are window coordinates that follow
 * from the markup, so moving a control there means working them out again.
 */
#include "DropDownTestHelpers.h"

#include "Controls/ComboSlider.h"
#include "Controls/Panel.h"
#include "Controls/Slider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace combo_slider_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// A combo slider "cs" of 80 x 24 at (x, 20) whose 250 x 60 panel hangs
// below it, holding a slider with its track from (10, 20) to (210, 20);
// a button "other" to take the focus away.
std::string ComboSliderAt (int x, const std::string& panelInner = "default")
{
    // "default" is a marker and not markup: anything else passed in takes the slider's place,
    // which lets a test build a panel without one.
    const std::string slider = panelInner != "default"
                                   ? panelInner
                                   : Placed ("Framework.Slider", "slider", "K3", 0, 0, 250, 60, "",
                                             At ("Framework.Button", "thumbStart", "L14", 10, 20, 20, 20)
                                                 + At ("Framework.Panel", "thumbEnd", "LL", 210, 20, 20, 20));
    // The panel starts at the field's bottom edge, y = 24, so it must not be clipped to the field.
    // In the window it begins at y = 44.
    return Placed ("Framework.ComboSlider", "cs", "L14", x, 20, 80, 24, "",
                   Placed ("Framework.ComboSlider.DropDownPanel", "dropDownPanel", "LL", 0, 24, 250, 60,
                           "ClipToParent=\"false\"", slider))
           + At ("Framework.Button", "other", "L14", 10, 160, 30, 30);
}

// The page is declared first, so it is built before the lookups that need it and destroyed after
// the two references are released.
struct ComboSliderPage
{
    explicit ComboSliderPage (int x = 20, const std::string& panelInner = "default")
        : page (ComboSliderAt (x, panelInner))
    {
        combo = page.Get<LComboSlider> ("cs");
        // A constructor cannot use ASSERT, so a missing field leaves both pointers null for the
        // test to check.
        if (combo != nullptr)
            slider = RCPtr<LSlider> (combo->GetSlider());
    }

    ControlsPage page;
    RCPtr<LComboSlider> combo;
    RCPtr<LSlider> slider;
};

} // namespace

TEST (ComboSlider, ShowsTheScaledValueRoundedHalfAwayFromZero)
{
    ComboSliderPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    ASSERT_NE (nullptr, p.slider.Get());
    // The text is minimum + value * (maximum - minimum), rounded. In the range 0 to 10, 0.25 gives
    // 2.5 and shows "3"; from -10 to 10, 0.375 gives -2.5 and shows "-3". From -1 to 1, 0.3 gives
    // -0.4, which must show "0" without a minus sign.
    const struct
    {
        double minimum, maximum, value;
        const char* text;
    } cases[] = {
        { 0, 100, 0.25, "25" }, { 0, 10, 0.25, "3" },  { 0, 10, 0.35, "4" },  { 0, 1, 0.4, "0" },
        { 0, 1, 0.5, "1" },     { -1, 1, 0.3, "0" },   { -10, 10, 0.375, "-3" }, { 0, 127, 1.0, "127" },
    };
    for (const auto& c : cases)
    {
        p.combo->SetValue (0.9); // a different value first, so the case's is a change
        ASSERT_EQ (KZ_OK, p.combo->SetValueRange (0, c.minimum, c.maximum));
        p.combo->SetValue (c.value);
        EXPECT_EQ (StringT (c.text), p.combo->GetText()) << c.minimum << ".." << c.maximum << " at " << c.value;
        // The slider takes the unscaled fraction, so the two compare exactly whatever the range
        // is.
        EXPECT_EQ (c.value, p.slider->GetValue()) << "the slider follows";
    }
}

TEST (ComboSlider, ValueFlowsBothWaysWithOneNotificationPerChange)
{
    ComboSliderPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    ASSERT_NE (nullptr, p.slider.Get());
    p.combo->SetValueRange (0, 0.0, 100.0);
    RCPtr<NotificationLog> log (new NotificationLog());
    log->Watch (p.combo.Get(), "combo", { "NID_VALUE_CHANGE" });
    log->Watch (p.slider.Get(), "slider", { "NID_VALUE_CHANGE" });

    p.combo->SetValue (0.25);
    EXPECT_EQ (StringT ("25"), p.combo->GetText());
    EXPECT_EQ (0.25, p.slider->GetValue());
    // Sorting keeps the check free of the order in which the field and the slider notify.
    std::sort (log->entries.begin(), log->entries.end());
    EXPECT_EQ ((Log { "combo NID_VALUE_CHANGE 0.25", "slider NID_VALUE_CHANGE 0.25" }), log->entries);

    log->Clear();
    p.combo->SetValue (0.25);
    EXPECT_EQ (Log(), log->entries) << "the same value posts nothing";
    EXPECT_EQ (StringT ("25"), p.combo->GetText());

    // The user drags the thumb, which lies at (30, 64) in the window.
    p.page.Click (50, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    log->Clear();
    // At 0.25 the thumb has moved a quarter of its 200 pixel track, from x = 30 to 80, and is 20
    // wide, so a press at 85 hits it. Dragging 30 pixels to 115 adds 30 / 200 = 0.15 and gives
    // 0.40.
    p.page.Move (85, 70);
    p.page.Press (85, 70);
    p.page.Move (115, 70);
    p.page.Release (115, 70);
    EXPECT_EQ (0.4, p.combo->GetValue());
    EXPECT_EQ (StringT ("40"), p.combo->GetText());
    // One notification from the field for the one move.
    std::sort (log->entries.begin(), log->entries.end());
    EXPECT_EQ ((Log { "combo NID_VALUE_CHANGE 0.40", "slider NID_VALUE_CHANGE 0.40" }), log->entries);
    EXPECT_TRUE (p.combo->IsDropDownOpen()) << "working the slider keeps the panel open";
}

TEST (ComboSlider, PressesToggleThePanelAndFocusClosesIt)
{
    ComboSliderPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    RCPtr<LPanel> panel = p.combo->GetDropDownPanel();
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_FALSE (panel->IsVisible()) << "hidden after creation";

    // The clicks build on each other: each one must reverse the state the last one left.
    const bool afterEachClick[] = { true, false, true, false };
    for (bool open : afterEachClick)
    {
        p.page.Click (50, 30);
        EXPECT_EQ (open, p.combo->IsDropDownOpen());
        EXPECT_EQ (open, panel->IsVisible());
    }

    // Open, then the focus set by code: closed, and the next press opens.
    p.page.Click (50, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_TRUE (p.combo->HasOrContainsFocus());
    // While the panel is open the focus counts as held by the field or something inside it.
    // Setting it on the field itself still has to close the panel.
    p.combo->SetFocus (true);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    // No press caused this closing, so none may be marked for skipping; otherwise the click below
    // would be swallowed.
    EXPECT_FALSE (p.combo->IsNextPressSkipped());
    p.page.Click (50, 30);
    EXPECT_TRUE (p.combo->IsDropDownOpen());

    // The focus moving away closes it.
    p.page.Click (20, 170);
    // (20, 170) lies in the button "other", which covers 10 to 40 across and 160 to 190 down.
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_FALSE (p.combo->HasOrContainsFocus());

    // A press on a closed field that has the focus opens it.
    p.combo->SetFocus (true);
    ASSERT_TRUE (p.combo->HasFocus());
    p.page.Click (50, 30);
    EXPECT_TRUE (p.combo->IsDropDownOpen());
}

TEST (ComboSlider, OtherButtonsDoNotOpen)
{
    ComboSliderPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    for (std::uint32_t button : { 2u, 4u })
    {
        // The pointer is put over the field first, so a panel that stays closed cannot be blamed
        // on a missed target.
        p.page.Move (50, 30);
        p.page.root->OnMouseButton (0, button, 0, PointT<long> (50, 30), 0);
        p.page.root->OnMouseButton (1, button, 0, PointT<long> (50, 30), 0);
        EXPECT_FALSE (p.combo->IsDropDownOpen()) << button;
    }
}

TEST (ComboSlider, LooksFollowEnabledOpenPointerAndFocus)
{
    ComboSliderPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    // The steps run in order on one page, each starting from the state before it. While closed,
    // focus adds 1 and the pointer adds 2, so both give 3. While open the look is 4, or 5 with the
    // pointer over the field, and disabled is 6. The point (200, 120) is outside both the field
    // and the open panel.
    const struct
    {
        const char* step;
        std::function<void()> action;
        int look;
    } steps[] = {
        { "focus elsewhere first", [&] { p.page.root->GetRootControl()->FindChild ("other")->SetFocus (true); }, 0 },
        { "pointer over", [&] { p.page.Move (50, 30); }, 2 },
        { "pressed: open", [&] { p.page.Press (50, 30); }, 5 },
        { "released, still over", [&] { p.page.Release (50, 30); }, 5 },
        { "pointer away", [&] { p.page.Move (200, 120); }, 4 },
        { "closed by code, focused", [&] { p.combo->SetFocus (true); }, 1 },
        { "pointer back", [&] { p.page.Move (50, 30); }, 3 },
        { "focus elsewhere", [&] { p.page.root->GetRootControl()->FindChild ("other")->SetFocus (true); }, 2 },
        { "pointer away again", [&] { p.page.Move (200, 120); }, 0 },
        { "disabled", [&] { p.combo->SetEnabled (false); }, 6 },
    };
    for (const auto& s : steps)
    {
        s.action();
        EXPECT_EQ (s.look, p.combo->GetActiveLookIndex()) << s.step;
    }
}

TEST (ComboSlider, PanelIsKeptInsideTheTopLevelControl)
{
    // The panel lines up with the field until its 250 pixels would pass x = 300, then moves left:
    // 50 just fits, while 100 and 280 both end up at 50.
    const struct
    {
        int comboX;
        double panelX; // in the window
    } cases[] = { { 20, 20 }, { 50, 50 }, { 100, 50 }, { 280, 50 } };
    for (const auto& c : cases)
    {
        ComboSliderPage p (c.comboX);
        ASSERT_NE (nullptr, p.combo.Get());
        // Five pixels in from the left edge still hits the field when it starts at 280 and runs
        // past the right side.
        p.page.Click (c.comboX + 5, 30);
        ASSERT_TRUE (p.combo->IsDropDownOpen()) << c.comboX;
        EXPECT_EQ (c.panelX, p.combo->GetDropDownPanel()->GetScreenRect().x) << c.comboX;
    }

    // A panel wider than the top-level control starts at its left edge.
    ComboSliderPage wide (100, Placed ("Framework.Slider", "slider", "K3", 0, 0, 250, 60, "",
                                       At ("Framework.Button", "thumbStart", "L14", 10, 20, 20, 20)
                                           + At ("Framework.Panel", "thumbEnd", "LL", 210, 20, 20, 20)));
    ASSERT_NE (nullptr, wide.combo.Get());
    PositionSpec position;
    SizeSpec size;
    ASSERT_GE (wide.combo->GetDropDownPanel()->GetPosition (0, position, size), 0);
    // Only the width changes; the rest was read back from the panel. Lining up the right edges
    // would need 300 - 400 = -100, so the left edge wins at 0. The width must be set before the
    // click, since opening places the panel.
    size.abs = 400;
    wide.combo->GetDropDownPanel()->SetPosition (0, position, size);
    wide.page.Click (105, 30);
    ASSERT_TRUE (wide.combo->IsDropDownOpen());
    EXPECT_EQ (0.0, wide.combo->GetDropDownPanel()->GetScreenRect().x);
}

TEST (ComboSlider, IncompleteSkinsKeepTheValueAndReportFailure)
{
    // No slider in the panel.
    ComboSliderPage noSlider (20, "");
    ASSERT_NE (nullptr, noSlider.combo.Get());
    EXPECT_EQ (nullptr, noSlider.slider.Get());
    noSlider.combo->SetValueRange (0, 0.0, 100.0);
    RCPtr<NotificationLog> log (new NotificationLog());
    log->Watch (noSlider.combo.Get(), "combo", { "NID_VALUE_CHANGE" });
    // SetValue returns the value now held, which shows that the field keeps it without a slider to
    // pass it to.
    EXPECT_EQ (0.5, noSlider.combo->SetValue (0.5));
    EXPECT_EQ (StringT ("50"), noSlider.combo->GetText());
    EXPECT_EQ ((Log { "combo NID_VALUE_CHANGE 0.50" }), log->entries);
    noSlider.page.Click (50, 30);
    EXPECT_TRUE (noSlider.combo->IsDropDownOpen()) << "the panel still opens";

    // No panel at all.
    ControlsPage page (At ("Framework.ComboSlider", "cs", "L14", 20, 20, 80, 24));
    RCPtr<LComboSlider> bare = page.Get<LComboSlider> ("cs");
    ASSERT_NE (nullptr, bare.Get());
    // The missing panel is reported while the page is being created, so the message is in the
    // creation output.
    EXPECT_NE (std::string::npos, page.createOutput.find ("ComboSlider.cpp")) << "reported";
    bare->SetValueRange (0, 0.0, 10.0);
    EXPECT_EQ (0.75, bare->SetValue (0.75));
    EXPECT_EQ (StringT ("8"), bare->GetText());
    // Both the direct call and the click run inside the capture, and a report from either one
    // satisfies the check after it.
    std::string reports = CapturedStderrOf ([&] {
        EXPECT_EQ (KZ_E_FAIL, bare->ShowDropDown (true));
        EXPECT_FALSE (bare->IsDropDownOpen());
        page.Click (50, 30);
    });
    EXPECT_NE (std::string::npos, reports.find ("ComboSlider.cpp"));
    // The click could open nothing but must still give the field the focus.
    EXPECT_TRUE (bare->HasFocus());
}

TEST (ComboSlider, UnfocusableFieldOpensOnEveryPressAndReportsIt)
{
    const std::string slider = Placed ("Framework.Slider", "slider", "K3", 0, 0, 250, 60, "",
                                       At ("Framework.Button", "thumbStart", "L14", 10, 20, 20, 20)
                                           + At ("Framework.Panel", "thumbEnd", "LL", 210, 20, 20, 20));
    // The markup is written out here because ComboSliderAt has no place for a creation parameter.
    ControlsPage page (Placed ("Framework.ComboSlider", "cs", "L14", 20, 20, 80, 24, "",
                               ParamList (CreateParam ("NOT_FOCUSABLE", "true"))
                                   + Placed ("Framework.ComboSlider.DropDownPanel", "dropDownPanel", "LL", 0, 24,
                                             250, 60, "ClipToParent=\"false\"", slider)));
    RCPtr<LComboSlider> combo = page.Get<LComboSlider> ("cs");
    ASSERT_NE (nullptr, combo.Get());
    // Without focus the second press does not toggle: the panel must be open after both. Each
    // press has its own capture, so the second check cannot pass on the first report.
    for (int press = 0; press < 2; ++press)
    {
        const std::string reports = CapturedStderrOf ([&] { page.Click (50, 30); });
        EXPECT_TRUE (combo->IsDropDownOpen()) << press;
        EXPECT_NE (std::string::npos, reports.find ("DropDownControl.cpp")) << press << ": reported on every press";
    }
    EXPECT_FALSE (combo->HasOrContainsFocus());
}

} // namespace combo_slider_test
