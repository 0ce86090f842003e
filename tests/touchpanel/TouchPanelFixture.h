// The touch panel page under a main control: the page inside a device
// view's UI-tests page, the two finger tests as overlays of the main
// control, the engine offline (values written come back as changes) and,
// on demand, the simulated control board on the MIDI bus.
#pragma once

#include "VerdictsFixture.h"

#include <gtest/gtest.h>

#include "Controls/Label.h"
#include "PX04Common/CTPTestView.h"
#include "PX04Common/FollowFingerTestView.h"
#include "PX04Common/MatchFingerTestView.h"
#include "Midi/SimControlBoard.h"
#include "Midi/SimMidiBus.h"
#include "TestAppCommon/Midi/MidiManager.h"

#include <memory>
#include <string>
#include <vector>

namespace KZTest
{

// Builds a main control from generated skin text, holding the page inside two small test views
// with the finger overlays beside them, and drives it with pointer events. TouchSkin and
// TouchStrings write the texts, the fixture's constructor names the classes they use, and
// LoadTouch hands both texts to Load. Controls are then found by the names written in the skin, so
// a name changed there must also change in the lookup paths and the string table IDs. The spot
// constants are tied to the box positions in the same way.
class LTouchDeviceView : public KZ::LTestModuleView, public IDevice
{
public:
    // TouchSkin writes this name into the skin and the fixture registers the creator under it.
    // Both take it from here, so they cannot drift apart.
    static constexpr const char* kClassName = "Test.TouchDeviceView";
    using LTestModuleView::LTestModuleView;

    // Finds the child by the name TouchSkin gives it. The other two getters return null, so the
    // module tree has this one branch below the device view.
    KZ::RCPtr<IUITests> GetUITests() override { return KZ::FindChildAs<IUITests> (*this, "uiTests"); }
    KZ::RCPtr<IDeviceTests> GetDeviceTests() override { return nullptr; }
    KZ::RCPtr<ISystemTests> GetSystemTests() override { return nullptr; }
};

// The level between the device view and the touch panel page. Its class name is also the first
// half of the string table ID under which TouchStrings files the encoder messages, joined to the
// child's name "ctpTest".
class LTouchUITestsView : public KZ::LTestModuleView, public IUITests
{
public:
    static constexpr const char* kClassName = "Test.TouchUITestsView";
    using LTestModuleView::LTestModuleView;

    KZ::RCPtr<ISwitchesTest> GetSwitchesTest() override { return nullptr; }
    KZ::RCPtr<IEncodersTest> GetEncodersTest() override { return nullptr; }
    KZ::RCPtr<IPotsTest> GetPotsTest() override { return nullptr; }
    KZ::RCPtr<ILEDTest> GetLEDTest() override { return nullptr; }
    KZ::RCPtr<IDisplayTest> GetDisplayTest() override { return nullptr; }
    KZ::RCPtr<ICTPTest> GetCTPTest() override { return KZ::FindChildAs<ICTPTest> (*this, "ctpTest"); }
};

// The main control, recording the writes of the views.
class LRecordingMainControl : public KZ::LMainControl
{
public:
    static constexpr const char* kClassName = "Test.RecordingMainControl";
    using LMainControl::LMainControl;

    // Records first and forwards afterwards, so a further change set off inside the base call is
    // listed after the one that caused it.
    void OnValueChangedInternal (const KZ::ParamDescriptor& descriptor, const KZ::Variant& value,
                                 std::uint32_t flags) override
    {
        // The list holds plain ints: a value that is not an Int8 is noted as -1, which cannot be
        // told from a real Int8 of -1.
        writes.push_back ({ descriptor.id, value.GetType() == KZ::kVariantInt8 ? value.GetInt8() : -1 });
        LMainControl::OnValueChangedInternal (descriptor, value, flags);
    }

    // Writes of one id, as their values.
    std::vector<int> WritesOf (std::uint32_t id) const
    {
        // Keeps the order of arrival and any repeats. An id that was never written gives an empty
        // list.
        std::vector<int> values;
        for (const auto& write : writes)
            if (write.first == id)
                values.push_back (write.second);
        return values;
    }

    // Pairs of parameter id and value. It grows from creation on, so a test that is interested in
    // one step clears it just before.
    std::vector<std::pair<std::uint32_t, int>> writes;
};

// Parameter ids with the tree's first id 0.
constexpr std::uint32_t kFollowVerdictId = 23;
constexpr std::uint32_t kMatchResultId = 24;

// The page, the views around it and both overlays all have this size, so an overlay covers the
// page completely and every touch spot has to lie inside it.
constexpr int kWidth = 300;
constexpr int kHeight = 200;
// Even, so that half of it is a whole number. A marker for a finger at (30, 80) covers 20 to 40
// across and 70 to 90 down.
constexpr int kMarkerSize = 20;

inline std::string MarkerBox (int index, const std::string& className = "TestApp.Multitouch.FollowFinger")
{
    // Centred on its offset: the anchor puts the marker's middle on the finger.
    return Sub (className, "finger" + std::to_string (index),
                "XPositionAbs=\"0\" YPositionAbs=\"0\" XPlacementAnchor=\"0.5\" YPlacementAnchor=\"0.5\" XSizeAbs=\""
                    + std::to_string (kMarkerSize) + "\" YSizeAbs=\"" + std::to_string (kMarkerSize) + "\"");
}

// The defaults give the complete page; a test changes just the field its case is about.
struct TouchSkinOptions
{
    // With fewer than five the overlay reports an assertion when it is created, but then works
    // with the markers it has.
    int markers = 5;
    // Three is also the count that the page tests tap to finish the match test.
    int targets = 3;
    bool withFollow = true;
    bool withMatch = true;
};

// Match targets: 40 x 40 at (20 + 100 i, 20).
inline Spot TargetSpot (int i) { return Spot { 40 + 100L * i, 40 }; }
// The follow-finger verdict panel at (80, 120): pass at (115, 145), fail at (185, 145).
constexpr Spot kFollowPass { 115, 145 };
// Both spots are offsets into the panel that TouchSkin places at (80, 120): pass is 35 right and
// 25 down, fail 105 right and 25 down. Moving the panel means moving both.
constexpr Spot kFollowFail { 185, 145 };

// Works from the inside out, because each Box takes the finished text of its children. The page
// therefore ends up at viewDevice/uiTests/ctpTest, while the overlays are direct children of the
// main control.
inline std::string TouchSkin (const TouchSkinOptions& o = TouchSkinOptions())
{
    const std::string page = Box ("ctpTest", 0, 0, kWidth, kHeight, "", "", "TestApp.UI.CTPTestView");
    const std::string uiTests = Box ("uiTests", 0, 0, kWidth, kHeight, "", page, LTouchUITestsView::kClassName);
    const std::string device = Box ("viewDevice", 0, 0, kWidth, kHeight, "", uiTests, LTouchDeviceView::kClassName);
    std::string follow;
    if (o.withFollow)
    {
        // The name is matched by the string table ID in TouchStrings, and one test replaces this
        // very attribute to make the lookup fail.
        std::string inner = Box ("instructionsLabel", 10, 10, 280, 30, "", "", "Framework.Label");
        // Appended in index order, which is the order in which the view numbers them: pointer i
        // drives the marker named finger i.
        for (int i = 0; i < o.markers; ++i)
            inner += MarkerBox (i);
        inner += PanelBox ("TestApp.ManualVerificationTest", 80, 120);
        follow = Box ("followFingerTest", 0, 0, kWidth, kHeight, "", inner, "TestApp.FollowFingerTest");
    }
    std::string match;
    if (o.withMatch)
    {
        std::string inner;
        // Target 2 covers 220 to 260, with TargetSpot (2) at its middle, 240. A fourth would start
        // at 320, beyond the 300 wide window, so three is the most that can be touched.
        for (int i = 0; i < o.targets; ++i)
            inner += Box ("target" + std::to_string (i), 20 + 100 * i, 20, 40, 40, "", "", "TestApp.UI.MultiTouchFinger1");
        match = Box ("matchFingerTest", 0, 0, kWidth, kHeight, "", inner, "TestApp.MatchFingerTest");
    }
    // An overlay that was left out is an empty string here and adds nothing to the skin.
    return Box ("mainControl", 0, 0, kWidth, kHeight, "", device + follow + match, LRecordingMainControl::kClassName);
}

// The text goes in unescaped, so it must not contain characters that mean something in XML, such
// as < or &.
inline std::string StringEntry (const std::string& id, const std::string& text)
{
    return "<String ID=\"" + id + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
}

// A table ID is the parent's class name, a bar and the control's name. The page's table holds the
// two encoder messages; the label's holds three short words, which Instructions() returns and the
// tests compare.
inline std::string TouchStrings (const std::string& decreased = "B0037F", const std::string& increased = "B00301")
{
    return "<StringTables><StringTable ID=\"" + std::string (LTouchUITestsView::kClassName) + "|ctpTest\">"
           + StringEntry ("ENCODER_VALUE_DECREASED_MESSAGE", decreased)
           + StringEntry ("ENCODER_VALUE_INCREASED_MESSAGE", increased)
           + "</StringTable><StringTable ID=\"TestApp.FollowFingerTest|instructionsLabel\">"
           + StringEntry ("LABEL_PRESS_FINGERS", "Press") + StringEntry ("LABEL_RELEASE_FINGERS", "Release")
           + StringEntry ("LABEL_ASK_IF_PASSED", "Ask") + "</StringTable></StringTables>";
}

class TouchPanelFixture : public ::testing::Test, public VerdictsFixture
{
public:
    // Set in the constructor, so the classes are known before a derived SetUp loads its first
    // skin.
    TouchPanelFixture()
    {
        registerMore = [] (KZ::LControlFactory& factory) {
            factory.RegisterClass ("Framework.Label", &KZ::ControlCreator<KZ::LLabel>);
            factory.RegisterClass (LRecordingMainControl::kClassName, &KZ::ControlCreator<LRecordingMainControl>);
            factory.RegisterClass (LTouchDeviceView::kClassName, &KZ::ControlCreator<LTouchDeviceView>);
            factory.RegisterClass (LTouchUITestsView::kClassName, &KZ::ControlCreator<LTouchUITestsView>);
        };
    }

    // A page of its own: the previous one goes first, so that one root
    // window at a time holds the application's windows.
    KZ::RCPtr<KZ::LControl> LoadTouch (const std::string& skin = TouchSkin(), const std::string& strings = TouchStrings())
    {
        ui.reset();
        return Load (skin, "mainControl", strings);
    }

    // These three look the control up by path at each call, so after another LoadTouch they give
    // the new page's controls.
    KZ::RCPtr<KZ::LCTPTestView> Page() { return ControlAs<KZ::LCTPTestView> ("viewDevice/uiTests/ctpTest"); }
    KZ::RCPtr<KZ::LFollowFingerTestView> Follow() { return ControlAs<KZ::LFollowFingerTestView> ("followFingerTest"); }
    KZ::RCPtr<KZ::LMatchFingerTestView> Match() { return ControlAs<KZ::LMatchFingerTestView> ("matchFingerTest"); }

    // Needs a loaded page. The cast to a reference throws std::bad_cast if the main control is of
    // another class.
    LRecordingMainControl& Recorder() { return dynamic_cast<LRecordingMainControl&> (*Main()); }

    // Touch pointer index at (x, y) of the window. Index 0 is the OS
    // window's pointer, the others the root window's own.
    void Down (int index, long x, long y)
    {
        // The window's own state is changed before the event goes out, so code that asks the
        // window while handling the press finds the button held at the new place.
        if (index == 0)
        {
            ui->window.buttons |= 1;
            ui->window.pointer = KZ::PointT<long> (x, y);
        }
        // The first argument is 0 for a press; Up passes 1 for a release.
        ui->root->OnMouseButton (0, 1, 0, KZ::PointT<long> (x, y), index);
    }
    void Up (int index, long x, long y)
    {
        if (index == 0)
        {
            // Clears the one bit that Down sets and leaves other buttons as they are.
            ui->window.buttons &= ~1u;
            ui->window.pointer = KZ::PointT<long> (x, y);
        }
        ui->root->OnMouseButton (1, 1, 0, KZ::PointT<long> (x, y), index);
    }
    // Leaves the button state alone, so it serves for a finger that is down as well as for one
    // that is not.
    void MoveTo (int index, long x, long y)
    {
        if (index == 0)
            ui->window.pointer = KZ::PointT<long> (x, y);
        ui->root->OnMouseMove (KZ::PointT<long> (x, y), 0, index);
    }
    // Moves first, so the press comes at a place the pointer has already reached.
    void Tap (int index, Spot spot)
    {
        MoveTo (index, spot.x, spot.y);
        Down (index, spot.x, spot.y);
        Up (index, spot.x, spot.y);
    }

    // Finger i's home spot on the follow-finger overlay.
    static Spot FingerSpot (int i) { return Spot { 30 + 50L * i, 80 }; }
    // Pointers 0 to count - 1 at x = 30, 80, 130, 180 and 230, all at y = 80. No move goes before
    // the press.
    void AllDown (int count)
    {
        for (int i = 0; i < count; ++i)
            Down (i, FingerSpot (i).x, FingerSpot (i).y);
    }
    // Lifts pointer 0 first, at the home spots, even if a finger has been moved since.
    void AllUp (int count)
    {
        for (int i = 0; i < count; ++i)
            Up (i, FingerSpot (i).x, FingerSpot (i).y);
    }

    // Needs the follow-finger overlay. "(none)" keeps a missing label apart from one with an empty
    // text.
    std::string Instructions()
    {
        const KZ::RCPtr<KZ::LLabel> label = Follow()->GetInstructionsLabel();
        return label != nullptr ? std::string (label->GetText().GetCString()) : std::string ("(none)");
    }
    bool PanelShowing()
    {
        // A missing panel and a hidden one both give false.
        const KZ::RCPtr<KZ::LControl> panel = Control ("followFingerTest/manualVerificationTest");
        return panel != nullptr && panel->IsVisible();
    }
    // Which overlays show: "" none, "F" follow, "M" match, "FM" both.
    std::string Overlays()
    {
        // An overlay that is not in the skin counts as hidden.
        const KZ::RCPtr<KZ::LControl> follow = Control ("followFingerTest");
        const KZ::RCPtr<KZ::LControl> match = Control ("matchFingerTest");
        return std::string (follow != nullptr && follow->IsVisible() ? "F" : "")
               + (match != nullptr && match->IsVisible() ? "M" : "");
    }
    std::vector<int> TargetLooks()
    {
        // One look index per target, in the order of the view's list.
        std::vector<int> looks;
        const auto& targets = Match()->GetTargets();
        for (std::uint32_t i = 0; i < targets.GetCount(); ++i)
            looks.push_back (targets.GetAtConst (i)->GetActiveLookIndex());
        return looks;
    }
};

} // namespace KZTest
