// Control values and their scales, looks and weights, texts, fonts and font
// inheritance, tool tips and context menus.
#include "ControlSkinHelpers.h"
#include "FakeMeasurer.h"
#include "FakeOSWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace control_values_test
{

using namespace KZ;
using namespace KZTest;

namespace
{


// Counts "NID_VALUE_CHANGE" and keeps the last payload.
class ValueListener : public LNotificationClient
{
public:
    // The notification's name is not looked at, so the count is right only while the listener is
    // registered for a single name.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        ++count;
        RCPtr<LValueParam> param (notification->GetPayload());
        // Without a payload of this type the count still rises, but the last values stay.
        if (param != nullptr)
        {
            normalized = param->normalizedValue;
            scaled = param->value;
        }
        return 1;
    }
    int count = 0;
    // Lies outside 0..1, so a field that was never written cannot pass for a normalized value.
    double normalized = -1.0;
    double scaled = -1.0;
};

// Gives each test a fresh panel "top" whose skin entry "L3" has three looks. Members are destroyed
// in reverse order, so the control's reference is released before the fixture that created it;
// keep the declarations in this order.
class ControlValues : public testing::Test
{
protected:
    ControlValues()
        : fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "L3", 0, 0, 100, 40)))
    {
        control = fixture.Create ("top");
    }
    ControlFixture fixture;
    RCPtr<LControl> control;
};

TEST_F (ControlValues, SetValueLimitsAndSendsOnlyOnChange)
{
    ASSERT_NE (nullptr, control.Get());
    // With a range of 10..20 the scaled value differs from the normalized one, so a mix-up of the
    // two would show.
    control->SetValueRange (0, 10.0, 20.0);
    RCPtr<ValueListener> listener (new ValueListener);
    listener->RegisterForNotification (RCPtr<LNotificationDistributor> (control.Get()), "NID_VALUE_CHANGE");

    // 1.5 is cut to 1.0 with one assertion. The return value is what was stored, not what was
    // passed.
    std::string written = CapturedStderrOf ([&] { EXPECT_EQ (1.0, control->SetValue (1.5)); });
    EXPECT_EQ (1, CountAssertions (written));
    EXPECT_EQ (1.0, control->GetValue());
    EXPECT_EQ (1, listener->count);
    EXPECT_EQ (1.0, listener->normalized);
    EXPECT_EQ (20.0, listener->scaled);

    // 1.0 is in range and already stored, so there is neither a report nor a notification.
    written = CapturedStderrOf ([&] { EXPECT_EQ (1.0, control->SetValue (1.0)); });
    EXPECT_EQ (0, CountAssertions (written));
    EXPECT_EQ (1, listener->count);

    // The lower end works alike: -0.25 becomes 0.0, which differs from 1.0 and so sends a second
    // notification.
    CapturedStderrOf ([&] { EXPECT_EQ (0.0, control->SetValue (-0.25)); });
    EXPECT_EQ (0.0, control->GetValue());
    EXPECT_EQ (2, listener->count);
    EXPECT_EQ (0.25, control->SetValue (0.25));
    // 10 + 0.25 * (20 - 10) = 12.5.
    EXPECT_EQ (12.5, listener->scaled);
    listener->UnregisterForNotification (RCPtr<LNotificationDistributor> (control.Get()), "NID_VALUE_CHANGE");
}

TEST_F (ControlValues, ScalesMapBothWays)
{
    // Scale 1 is logarithmic: halfway between 20 and 20000 is 20 * sqrt(1000), about 632.46. Scale
    // 0 is linear, also downwards: 10..0 at 0.25 gives 10 - 2.5 = 7.5. A range of 5..5 gives 5 for
    // 0.7.
    struct Case
    {
        int scale;
        double min, max, normalized, value;
    } toValue[] = {
        { 1, 20.0, 20000.0, 0.5, 632.455532 }, { 1, 20.0, 20000.0, 0.0, 20.0 }, { 1, 20.0, 20000.0, 1.0, 20000.0 },
        { 0, 0.0, 10.0, 0.25, 2.5 },           { 0, 10.0, 0.0, 0.25, 7.5 },     { 0, 5.0, 5.0, 0.7, 5.0 },
    };
    for (const Case& c : toValue)
    {
        ASSERT_EQ (KZ_OK, control->SetValueRange (c.scale, c.min, c.max));
        // The expected 632.455532 is itself rounded to six decimals, hence a tolerance instead of
        // equality.
        EXPECT_NEAR (c.value, control->NormalizedToValue (c.normalized), 1e-6) << c.min << ".." << c.max;
        // A range of zero width maps every position to one value, so there is no way back to 0.7.
        // The second table covers what such a range returns instead.
        if (c.min != c.max)
        {
            EXPECT_NEAR (c.normalized, control->ValueToNormalized (c.value), 1e-9) << c.min << ".." << c.max;
        }
    }

    // Values beyond an end are limited to that end, judged by the direction of the range: in
    // 10..0, 12 lies before the start and gives 0, while -3 lies past the end and gives 1. A range
    // of zero width gives 0 for both values tried.
    struct Back
    {
        int scale;
        double min, max, value, normalized;
    } limited[] = {
        { 1, 20.0, 20000.0, 5.0, 0.0 },  { 1, 20.0, 20000.0, 50000.0, 1.0 }, { 0, 10.0, 0.0, 10.0, 0.0 },
        { 0, 10.0, 0.0, 0.0, 1.0 },      { 0, 10.0, 0.0, 12.0, 0.0 },        { 0, 10.0, 0.0, -3.0, 1.0 },
        { 0, 0.0, 0.0, 123.0, 0.0 },     { 0, 5.0, 5.0, 1.0, 0.0 },
    };
    for (const Back& c : limited)
    {
        ASSERT_EQ (KZ_OK, control->SetValueRange (c.scale, c.min, c.max));
        // Exact comparison works here because each expected result is one of the limits 0 and 1.
        EXPECT_EQ (c.normalized, control->ValueToNormalized (c.value)) << c.value << " in " << c.min << ".." << c.max;
    }
}

TEST_F (ControlValues, SetValueRangeRefusesBadScalesAndKeepsTheOldRange)
{
    // With 0..100 on the linear scale, 0.5 maps to 50. The loop uses this to see that a refused
    // call stored neither its limits nor its scale.
    ASSERT_EQ (KZ_OK, control->SetValueRange (0, 0.0, 100.0));
    struct Case
    {
        int scale;
        double min, max;
        // Scale 1 needs limits above 0, so both a minimum of 0 and a maximum of -1 are refused.
        // Scale 2 is refused even with good limits.
        KZRESULT result;
    } cases[] = { { 1, 0.0, 10.0, KZ_E_INVALIDARG }, { 2, 1.0, 2.0, KZ_E_INVALIDARG }, { 1, 0.0, 100.0, KZ_E_INVALIDARG },
                  { 1, 5.0, -1.0, KZ_E_INVALIDARG } };
    for (const Case& c : cases)
    {
        KZRESULT result = 0;
        const std::string written = CapturedStderrOf ([&] { result = control->SetValueRange (c.scale, c.min, c.max); });
        EXPECT_EQ (c.result, result);
        EXPECT_EQ (1, CountAssertions (written));
        EXPECT_EQ (50.0, control->NormalizedToValue (0.5)) << "range kept";
    }
    // The same kind of downward range is fine on scale 0: 5 + 1.0 * (-5 - 5) = -5.
    EXPECT_EQ (KZ_OK, control->SetValueRange (0, 5.0, -5.0));
    EXPECT_EQ (-5.0, control->NormalizedToValue (1.0));
}

TEST_F (ControlValues, LinkedControlFollowsTheSource)
{
    // A second, separate control made from the same skin entry acts as the source.
    RCPtr<LControl> other = fixture.Create ("top");
    ASSERT_NE (nullptr, other.Get());
    // A link that works answers KZ_S_FALSE, not KZ_OK, and so does the unlinking below. Don't
    // compare these results with KZ_OK.
    EXPECT_EQ (KZ_S_FALSE, control->LinkValue (RCPtr<LNotificationDistributor> (other.Get()), "NID_VALUE_CHANGE"));
    other->SetValue (0.75);
    EXPECT_EQ (0.75, control->GetValue());
    EXPECT_EQ (KZ_S_FALSE, control->UnlinkValue (RCPtr<LNotificationDistributor> (other.Get()), "NID_VALUE_CHANGE"));
    // After unlinking, the source's 0.5 no longer arrives and the control keeps the last value it
    // received.
    other->SetValue (0.5);
    EXPECT_EQ (0.75, control->GetValue());
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, control->LinkValue (nullptr, "NID_VALUE_CHANGE")); });
}

TEST_F (ControlValues, SelectLookAddLookAndWeights)
{
    ASSERT_EQ (3u, control->GetLookCount());
    // Selecting a look gives it weight 1 and sets the others to 0.
    EXPECT_EQ (KZ_OK, control->SelectLook (2));
    EXPECT_EQ (0.0f, control->GetLookWeight (0));
    EXPECT_EQ (0.0f, control->GetLookWeight (1));
    EXPECT_EQ (1.0f, control->GetLookWeight (2));
    EXPECT_EQ (2, control->GetActiveLookIndex());
    // Index -1 asks for the active look, here number 2.
    EXPECT_EQ (control->GetLook (2).Get(), control->GetLook (-1).Get());

    // Two visible looks: the first is the active one.
    EXPECT_EQ (KZ_OK, control->SetLookWeight (1, false, 0.5f));
    // The weights are now 0, 0.5 and 1.0. The lowest index above 0 wins, not the largest weight.
    EXPECT_EQ (1, control->GetActiveLookIndex());

    // A bad index gives an error code from SelectLook but a plain 0 from GetLookWeight. Each
    // writes one report, hence two in total.
    std::string written = CapturedStderrOf ([&] {
        EXPECT_EQ (KZ_E_INVALIDARG, control->SelectLook (3));
        EXPECT_EQ (0.0f, control->GetLookWeight (7));
    });
    EXPECT_EQ (2, CountAssertions (written));
    // The refused selection left the earlier weights in place.
    EXPECT_EQ (1.0f, control->GetLookWeight (2));

    // No look above 0 and a weight out of range: two reports, nothing stored.
    control->SetLookWeight (1, false, 0.0f);
    // This takes away the last weight above 0, which is reported as well. The capture keeps that
    // report out of the count taken next.
    CapturedStderrOf ([&] { control->SetLookWeight (2, false, 0.0f); });
    // The answer is KZ_OK although 1.5 is not stored, so the weight has to be read back to see the
    // refusal.
    written = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, control->SetLookWeight (1, false, 1.5f)); });
    EXPECT_EQ (2, CountAssertions (written));
    EXPECT_EQ (0.0f, control->GetLookWeight (1));
    // Without weights there is no active index, yet GetLook (-1) still finds a look to return.
    EXPECT_EQ (-1, control->GetActiveLookIndex());
    EXPECT_EQ (control->GetLook (0).Get(), control->GetLook (-1).Get()) << "first non-empty look without weights";

    // An empty look still takes up a slot: it gets index 3 and raises the count to 4, while
    // HasLook answers false for it.
    EXPECT_EQ (3, control->AddLook (RCPtr<LLook>()));
    EXPECT_EQ (4u, control->GetLookCount());
    EXPECT_EQ (0.0f, control->GetLookWeight (3));
    EXPECT_FALSE (control->HasLook (3));
    EXPECT_TRUE (control->HasLook (0));
}

TEST (ControlLooks, AddLookOnTwoLooksGivesIndexTwoWithWeightZero)
{
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "L2", 0, 0, 20, 20)));
    RCPtr<LControl> control = fixture.Create ("top");
    ASSERT_EQ (2u, control->GetLookCount());
    // The returned index is the old count. The same look object may be added a second time.
    EXPECT_EQ (2, control->AddLook (control->GetLook (0)));
    EXPECT_EQ (0.0f, control->GetLookWeight (2));
    EXPECT_EQ (1.0f, control->GetLookWeight (0)) << "look 0 is selected at creation";
}

TEST (ControlLooks, ClientRectangleColourAndTransparency)
{
    // Top-level controls are placed against a window of the application.
    ScopedMeasurer window;
    // Both panels use the same look at different widths, 100 and 25, to show where the frame part
    // lands when the spare room is even or odd.
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "LF", 0, 0, 100, 40)
                                          + Placed ("Framework.Panel", "narrow", "LF", 0, 0, 25, 40)));
    RCPtr<LControl> control = fixture.Create ("top");
    const RectT<double> client = control->GetClientRect (-1);
    // Read as position and size, this is an inset of 3 at the sides and 2 at top and bottom: 100 -
    // 6 = 94 and 40 - 4 = 36.
    EXPECT_EQ (RectT<double> (3.0, 2.0, 94.0, 36.0), client);
    EXPECT_EQ (0xFFFF0000u, control->GetLookColorAt (PointT<double> (10.0, 10.0), 0)) << "outside the frame part";
    EXPECT_EQ (0xFF0000FFu, control->GetLookColorAt (PointT<double> (46.0, 20.0), 0)) << "frame part over client";
    EXPECT_FALSE (control->IsTransparentAt (PointT<double> (10.0, 10.0)));
    // The point (1, 1) is left of x 3 and above y 2, where the client part starts.
    EXPECT_TRUE (control->IsTransparentAt (PointT<double> (1.0, 1.0))) << "outside the inset client part";

    RCPtr<LControl> narrow = fixture.Create ("narrow");
    // Centring 10 in 25 gives 7.5, and the part starts at 7: x 7 shows the frame colour and x 6
    // still the client colour.
    EXPECT_EQ (0xFF0000FFu, narrow->GetLookColorAt (PointT<double> (7.0, 5.0), 0)) << "10 wide part at x 7 in 25";
    EXPECT_EQ (0xFFFF0000u, narrow->GetLookColorAt (PointT<double> (6.0, 5.0), 0));

    // Empty looks: transparent, white.
    RCPtr<LControl> empty = fixture.Create ("top");
    // The empty look lands at index 1, so it has to be selected before the transparency check can
    // see it.
    empty->AddLook (RCPtr<LLook>());
    CapturedStderrOf ([&] { empty->SelectLook (1); });
    EXPECT_EQ (0x00FFFFFFu, empty->GetLookColorAt (PointT<double> (5.0, 5.0), 1));
    EXPECT_TRUE (empty->IsTransparentAt (PointT<double> (5.0, 5.0)));
}

//==============================================================================
TEST (ControlText, SetTextReachesLooksAndInvalidatesOnlyOnChange)
{
    ScopedMeasurer measurer;
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "LT", 0, 0, 50, 20)));
    FakeOSWindow window (50, 20);
    // The root window gets the measurer and a plain pointer to the fake window. Both are declared
    // before it and so outlive this reference.
    RCPtr<LRootWindow> root (new LRootWindow (RCPtr<LRenderer> (measurer.measurer), &window));
    RCPtr<LControl> control = fixture.Create ("top");
    ASSERT_EQ (KZ_OK, root->SetRootControl (control));
    // Empties whatever was invalidated by setting the root control, so that the next region taken
    // comes from SetText alone.
    RgnLight taken;
    root->TakeInvalidRegion (taken);

    EXPECT_EQ (KZ_OK, control->SetText ("Hello"));
    root->TakeInvalidRegion (taken);
    EXPECT_FALSE (taken.IsEmpty());
    ASSERT_NE (nullptr, control->GetLook (0)->GetFontText().Get());
    // The control hands its text on to the look, which keeps it in its own font text.
    EXPECT_EQ ("Hello", control->GetLook (0)->GetFontText()->text);

    // The same text again is recognised as no change: KZ_S_FALSE, and nothing to repaint.
    EXPECT_EQ (KZ_S_FALSE, control->SetText ("Hello"));
    root->TakeInvalidRegion (taken);
    EXPECT_TRUE (taken.IsEmpty());

    // 46 pixels of text area take four characters of 10, not five.
    EXPECT_TRUE (control->IsTextTruncated());
    // Four characters need 40 of the 46 pixels and fit; "Hello" needed 50.
    control->SetText ("Hell");
    EXPECT_FALSE (control->IsTextTruncated());
    // Detaches the control while the root and its window still exist.
    root->SetRootControl (nullptr);
}

//==============================================================================
// Fonts: a panel whose children inherit, one by a factor.
class ControlFonts : public testing::Test
{
protected:
    // "same" inherits without settings of its own. "scaled" inherits too, but FontSizeIsRelative
    // turns its FontSize into a factor of 1.5. "own" does not inherit, so its 20 is a plain size.
    ControlFonts()
        : fixture (ColourSkinOf (
            Placed ("Framework.Panel", "top", "L1", 0, 0, 100, 100, "FontName=\"DejaVu Sans\" FontSize=\"10\"",
                    Placed ("Framework.Panel", "same", "L1", 0, 0, 10, 10, "FontInheritsFromParent=\"True\"")
                        + Placed ("Framework.Panel", "scaled", "L1", 0, 0, 10, 10,
                                  "FontInheritsFromParent=\"True\" FontSizeIsRelative=\"True\" FontSize=\"1.5\"")
                        + Placed ("Framework.Panel", "own", "L1", 0, 0, 10, 10, "FontSize=\"20\""))))
    {
        top = fixture.Create ("top");
    }
    ControlFixture fixture;
    RCPtr<LControl> top;
};

TEST_F (ControlFonts, InheritingChildrenFollowTheParent)
{
    ASSERT_NE (nullptr, top.Get());
    RCPtr<LControl> same = top->FindChild ("same");
    RCPtr<LControl> scaled = top->FindChild ("scaled");
    RCPtr<LControl> own = top->FindChild ("own");
    ASSERT_TRUE (same != nullptr && scaled != nullptr && own != nullptr);
    EXPECT_EQ (10.0f, top->GetFont()->GetSize());
    // Pointers are compared, not settings: the child uses the very same font object.
    EXPECT_EQ (top->GetFont().Get(), same->GetFont().Get()) << "equal settings share the parent's font";
    // 10 * 1.5 = 15.
    EXPECT_EQ (15.0f, scaled->GetFont()->GetSize());
    EXPECT_EQ (20.0f, own->GetFont()->GetSize());
    const float ownBefore = own->GetFont()->GetSize();

    EXPECT_EQ (KZ_OK, top->SetFont (LFont::FindOrCreate ("DejaVu Serif", LFont::kBold, 20.0f)));
    EXPECT_EQ (top->GetFont().Get(), same->GetFont().Get());
    // 20 * 1.5 = 30. Face and style come from the parent as well; only the size is scaled.
    EXPECT_EQ (30.0f, scaled->GetFont()->GetSize()) << "the factor is kept";
    EXPECT_EQ ("DejaVu Serif", scaled->GetFont()->GetFace());
    EXPECT_EQ (LFont::kBold, scaled->GetFont()->GetStyle());
    EXPECT_EQ (ownBefore, own->GetFont()->GetSize()) << "no inheritance";

    // An explicit font cuts the link.
    RCPtr<LFont> fixed = LFont::FindOrCreate ("DejaVu Sans Mono", LFont::kPlain, 9.0f);
    EXPECT_EQ (KZ_OK, scaled->SetFont (fixed));
    EXPECT_EQ (KZ_S_FALSE, scaled->SetFont (fixed));
    // Were "scaled" still linked, it would now be 12 * 1.5 = 18. It keeps the fixed font, while
    // "same" goes on following.
    top->SetFont (LFont::FindOrCreate ("DejaVu Sans", LFont::kPlain, 12.0f));
    EXPECT_EQ (fixed.Get(), scaled->GetFont().Get());
    EXPECT_EQ (12.0f, same->GetFont()->GetSize());

    EXPECT_EQ (KZ_E_INVALIDARG, top->SetFont (nullptr));
}

TEST_F (ControlFonts, FontSettingsFollowTheBaseFontWhereLeftOpen)
{
    RCPtr<LControl> same = top->FindChild ("same");
    // Style only: face and size stay with the parent.
    EXPECT_GE (same->SetFontSettings ("", LFont::kItalic, false, 0.0f), 0);
    // The empty face and the size 0 count as left open, so the parent's values show through.
    EXPECT_EQ ("DejaVu Sans", same->GetFont()->GetFace());
    EXPECT_EQ (10.0f, same->GetFont()->GetSize());
    EXPECT_EQ (LFont::kItalic, same->GetFont()->GetStyle());
    // The child still inherits after getting settings of its own: the open size moves to 14, the
    // set style does not move.
    top->SetFont (LFont::FindOrCreate ("DejaVu Sans", LFont::kPlain, 14.0f));
    EXPECT_EQ (14.0f, same->GetFont()->GetSize());
    EXPECT_EQ (LFont::kItalic, same->GetFont()->GetStyle()) << "its own style stays";
}

//==============================================================================
TEST (ControlToolTips, ShowsFromTheSkinAndHides)
{
    // The tip is found by the entry name "toolTip", and its text comes from the TOOLTIP string in
    // the table for "top".
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "L1", 0, 0, 50, 50)
                                          + Placed ("Test.Tip", "toolTip", "L1", 0, 0, 40, 10)),
                            "<S><StringTable ID=\"KZTest|top\"><String ID=\"TOOLTIP\"><Locale LCID=\"9\">Explains</Locale>"
                            "</String></StringTable></S>");
    // The class has to be known to the factory before ShowToolTip creates the tip from the skin.
    fixture.services.factory->RegisterClass ("Test.Tip", &ControlCreator<LTestToolTip>);
    RCPtr<LControl> top = fixture.Create ("top");
    ASSERT_EQ ("Explains", top->GetToolTipText());
    EXPECT_EQ (top.Get(), top->GetToolTipOwner().Get());

    EXPECT_EQ (KZ_OK, top->ShowToolTip (true));
    // The tip becomes a child of the control it explains. The typed pointer also keeps it alive,
    // so its counters can be read after hiding.
    RCPtr<LTestToolTip> tip (top->FindChild ("toolTip"));
    ASSERT_NE (nullptr, tip.Get());
    EXPECT_EQ ("Explains", tip->GetText());
    EXPECT_EQ (1, tip->starts);

    EXPECT_EQ (KZ_OK, top->ShowToolTip (false));
    EXPECT_EQ (1, tip->hides);
    // Hiding leaves the removal to the scheduled removals, so these have to run before the child
    // is looked up.
    top->FlushScheduledRemovals();
    EXPECT_EQ (nullptr, top->FindChild ("toolTip").Get());

    // Without a text nothing is made.
    RCPtr<LControl> silent = fixture.Create ("toolTip");
    // This control is made from the "toolTip" entry, for which the strings hold no table. The
    // request ends in one report and no child.
    std::string written = CapturedStderrOf ([&] { silent->ShowToolTip (true); });
    EXPECT_EQ (1, CountAssertions (written));
    EXPECT_EQ (0u, silent->GetChildren().GetCount());
}

TEST (ControlToolTips, WrongClassIsReportedAndDropped)
{
    // The entry has the expected name, but its class is an ordinary panel and not a tool tip.
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "L1", 0, 0, 50, 50)
                                          + Placed ("Framework.Panel", "toolTip", "L1", 0, 0, 40, 10)),
                            "<S><StringTable ID=\"KZTest|top\"><String ID=\"TOOLTIP\"><Locale LCID=\"9\">Tip</Locale>"
                            "</String></StringTable></S>");
    RCPtr<LControl> top = fixture.Create ("top");
    const std::string written = CapturedStderrOf ([&] { top->ShowToolTip (true); });
    EXPECT_EQ (1, CountAssertions (written));
    // The control of the wrong class must not stay behind as a child.
    EXPECT_EQ (nullptr, top->FindChild ("toolTip").Get());
}

//==============================================================================
TEST (ControlContextMenus, BuildsOneMenuPerGroupInByteOrder)
{
    // An ID holds an optional group after the underscore, then the position and the command,
    // parted by dots. A bar in the text splits it: "Paste|Inserts" gives the item's text and its
    // status text.
    const char* strings =
        "<S><StringTable ID=\"KZTest|one\">"
        "<String ID=\"CONTEXT_MENU.0.NID_COPY\"><Locale LCID=\"9\">Copy</Locale></String>"
        "<String ID=\"CONTEXT_MENU.1.NID_PASTE\"><Locale LCID=\"9\">Paste|Inserts</Locale></String>"
        "</StringTable><StringTable ID=\"KZTest|groups\">"
        "<String ID=\"CONTEXT_MENU_b.0.NID_B\"><Locale LCID=\"9\">B</Locale></String>"
        "<String ID=\"CONTEXT_MENU_A.0.NID_A\"><Locale LCID=\"9\">A</Locale></String>"
        "<String ID=\"CONTEXT_MENU_A.1.NID_A2\"><Locale LCID=\"9\">A2</Locale></String>"
        "</StringTable></S>";
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "one", "L1", 0, 0, 5, 5)
                                          + Placed ("Framework.Panel", "groups", "L1", 0, 0, 5, 5)
                                          + Placed ("Framework.Panel", "none", "L1", 0, 0, 5, 5)),
                            strings);
    RCPtrArray<LMenuDescriptor> menus;
    // The answer is KZ_S_FALSE here and also for the control without menus below. Only the count
    // tells whether menus were found.
    EXPECT_EQ (KZ_S_FALSE, fixture.Create ("one")->BuildContextMenu (menus));
    ASSERT_EQ (1u, menus.GetCount());
    ASSERT_EQ (2u, menus.GetAt (0)->GetItemCount());
    EXPECT_EQ ("NID_PASTE", menus.GetAt (0)->GetItem (1)->Command);
    EXPECT_EQ ("Inserts", menus.GetAt (0)->GetItem (1)->StatusText);

    // The array is reused, so it is emptied to make the next count stand for one control only.
    menus.RemoveAll();
    EXPECT_EQ (KZ_S_FALSE, fixture.Create ("groups")->BuildContextMenu (menus));
    ASSERT_EQ (2u, menus.GetCount());
    // The strings list group "b" first, but "A" is 65 and "b" is 98 in byte order.
    EXPECT_EQ ("NID_A", menus.GetAt (0)->GetItem (0)->Command) << "upper case sorts first";
    EXPECT_EQ (2u, menus.GetAt (0)->GetItemCount());
    EXPECT_EQ ("NID_B", menus.GetAt (1)->GetItem (0)->Command);

    menus.RemoveAll();
    EXPECT_EQ (KZ_S_FALSE, fixture.Create ("none")->BuildContextMenu (menus));
    // A control without a string table gives no menus and no error.
    EXPECT_EQ (0u, menus.GetCount());
}

TEST (ControlContextMenus, ShowContextMenuHandsTheMenuToAHiddenPopup)
{
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "L1", 0, 0, 50, 50)
                                          + Placed ("Test.Popup", "contextMenu", "L1", 0, 0, 40, 10)));
    // Registered before ShowContextMenu, which creates the popup from the skin entry named
    // "contextMenu".
    fixture.services.factory->RegisterClass ("Test.Popup", &ControlCreator<LTestPopup>);
    RCPtr<LControl> top = fixture.Create ("top");
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->AppendItem ("Copy", "NID_COPY", true, false);

    EXPECT_EQ (KZ_OK, top->ShowContextMenu (menu));
    RCPtr<LTestPopup> popup (top->FindChild ("contextMenu"));
    ASSERT_NE (nullptr, popup.Get());
    // The popup must get its menu while still hidden and be shown once afterwards.
    EXPECT_FALSE (popup->visibleWhenGivenMenu);
    EXPECT_EQ (1, popup->shows);
    ASSERT_NE (nullptr, popup->menu.Get());
    EXPECT_EQ ("NID_COPY", popup->menu->GetItem (0)->Command);

    // A second one while the first is up is refused.
    const std::string written = CapturedStderrOf ([&] { top->ShowContextMenu (menu); });
    // The refusal is reported once, and the popup already up is not shown again.
    EXPECT_EQ (1, CountAssertions (written));
    EXPECT_EQ (1, popup->shows);
}

// Receives the routed actions.
class ActionOwner : public LNotificationClient
{
public:
    // Names are collected in order of arrival, while fromNobody describes only the latest sender.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        received.push_back (notification->GetName().GetCString());
        fromNobody = sender == nullptr;
        return 1;
    }
    std::vector<std::string> received;
    bool fromNobody = false;
};

TEST (ControlContextMenus, BoundCommandsAreRoutedToTheKeysOwner)
{
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Panel", "top", "L1", 0, 0, 50, 50)));
    RCPtr<ActionOwner> owner (new ActionOwner);
    fixture.services.globalHotKeys = new LGlobalHotKeyManager (RCPtr<LNotificationReceiver> (owner.Get()));
    // The key binding decides the routing: this command has one, NID_UNBOUND below has none.
    fixture.services.globalHotKeys->AddHotKey (KeyCode::Character ('c', KeyCode::kFlagCtrl), "NID_EDIT_COPY_REQ");
    RCPtr<LControl> top = fixture.Create ("top");

    // The first path makes the submenu "Edit"; paths starting with "Edit." put their items into
    // it. The bound command thus sits one level down and must still be found.
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromPathList ([] {
        MenuPathList paths;
        paths.Add (Pair<StringT, StringT> ("0.Edit.", "Edit"));
        paths.Add (Pair<StringT, StringT> ("Edit.0.NID_EDIT_COPY_REQ", "Copy"));
        paths.Add (Pair<StringT, StringT> ("Edit.1.NID_UNBOUND", "Other"));
        return paths;
    }());
    EXPECT_EQ (KZ_OK, top->SetContextMenu (menu));
    EXPECT_EQ (menu.Get(), top->GetContextMenu().Get());

    // Both commands go to the control, not to the owner. The control passes on the bound one, so
    // the owner receives exactly one.
    SendNotification (RCPtr<LNotificationReceiver> (top.Get()), "NID_EDIT_COPY_REQ");
    SendNotification (RCPtr<LNotificationReceiver> (top.Get()), "NID_UNBOUND");
    ASSERT_EQ (1u, owner->received.size());
    EXPECT_EQ ("NID_EDIT_COPY_REQ", owner->received[0]);
    // The routed notification arrives without a distributor, so a receiver cannot rely on the
    // sender.
    EXPECT_TRUE (owner->fromNobody);

    EXPECT_EQ (KZ_OK, top->SetContextMenu (nullptr));
    // The binding still exists, but without the menu the control no longer passes the command on.
    SendNotification (RCPtr<LNotificationReceiver> (top.Get()), "NID_EDIT_COPY_REQ");
    EXPECT_EQ (1u, owner->received.size()) << "the entry went with the menu";
    // Lets go of the manager while the owner it reports to is still alive.
    fixture.services.globalHotKeys = nullptr;
}

// Answers for NID_COPY: disabled and renamed.
class QueryingPanel : public LPanel
{
public:
    QueryingPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}
    // Returning 0 goes with a filled-in state; returning 1 leaves the state alone. The query is
    // counted before the name is tested, so commands without an answer count too.
    int QueryCommandEnabled (const RCPtr<LMenuDescriptor>&, int, const StringT& command, MenuItemState& state) override
    {
        ++queries;
        if (command != "NID_COPY")
            return 1;
        state.enabled = false;
        state.text = "Copy (nothing)";
        return 0;
    }
    int queries = 0;
};

TEST (ControlContextMenus, UpdaterAsksTheControlForEachCommand)
{
    ControlFixture fixture (ColourSkinOf (Placed ("Test.Querying", "top", "L1", 0, 0, 50, 50)));
    // Here "top" itself is of the test class, so registration has to come before Create.
    fixture.services.factory->RegisterClass ("Test.Querying", &ControlCreator<QueryingPanel>);
    RCPtr<QueryingPanel> top (fixture.Create ("top"));
    ASSERT_NE (nullptr, top.Get());
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->AppendItem ("Copy", "NID_COPY", true, false);
    // Inserted at 1 before "Paste" is appended, which makes the order Copy, separator, Paste and
    // puts Paste at index 2.
    menu->InsertSeparator (1);
    menu->AppendItem ("Paste", "NID_PASTE", true, false);

    RCPtr<LMenuItemUpdater> updater = top->GetMenuItemUpdater();
    // A repeated call returns the same updater instead of a new one.
    EXPECT_EQ (updater.Get(), top->GetMenuItemUpdater().Get());
    EXPECT_EQ (KZ_OK, menu->UpdateItems (updater));
    EXPECT_EQ (2, top->queries) << "separators are skipped";
    EXPECT_FALSE (menu->GetItem (0)->Enabled);
    EXPECT_EQ ("Copy (nothing)", menu->GetItem (0)->Text);
    // The panel answered 1 for NID_PASTE, so the item keeps the enabled state it was created with.
    EXPECT_TRUE (menu->GetItem (2)->Enabled);
    EXPECT_EQ (KZ_E_INVALIDARG, menu->UpdateItems (nullptr));
    // The literal is too large for a signed 32-bit number, so it is cast to the type it is
    // compared with.
    EXPECT_EQ (static_cast<std::int32_t> (0x80000000u), top->GetFirstLocalHotKey ("NID_COPY").code);
}

} // namespace

} // namespace control_values_test
