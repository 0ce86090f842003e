// Buttons, a knob and a level meter in the top-level window on the simulated
// display: taps on the touch panel switch the buttons, and the scanned-out
// frame shows the looks, the meter's bar and its lit clip light.
#include "SimulatedPageFixture.h"
#include "Controls/Button.h"
#include "Controls/Knob.h"
#include "Controls/LevelMeter.h"

namespace standard_controls_window_test
{

using namespace KZ;

namespace
{

// The test compares scanned-out pixels with these values. PageSkin spells the same six colours out
// as text, so a change here needs the same change there.
const juce::uint32 kBack = 0xFF203040u;
const juce::uint32 kOff = 0xFFC03020u;
const juce::uint32 kOn = 0xFF20C040u;
const juce::uint32 kHot = 0xFFE0C020u;
const juce::uint32 kMeter = 0xFF404040u;
const juce::uint32 kClip = 0xFFFF2020u;

// Names are built by prefix: "On" becomes colourizer "COn" here, part "POn" in SolidPart and look
// "On" in SolidLook. A colour missing from one of the three steps would break the chain.
std::string Solid (const char* name, const char* colour)
{
    return std::string ("<Colorizer Name=\"C") + name + "\" ColorType=\"Color\" Color=\"" + colour + "\"/>";
}

// The one-pixel part is stretched over its target, so a look is one flat colour and corner pixels
// can be compared exactly.
std::string SolidPart (const char* name)
{
    return std::string ("<Part Name=\"P") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C"
           + name + "\"/>";
}

// Zero offsets on all four sides let the part reach the edges of the control; the edge checks in
// the test depend on that.
std::string SolidLook (const char* name)
{
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/></Look>";
}

std::string Entry (const char* look, int index)
{
    return std::string ("<Look Name=\"") + look + "\" Index=\"" + std::to_string (index) + "\"/>";
}

// Buttons: off looks red (highlighted ones yellow), on looks green. The knob's
// three frames: red, yellow, green. The meter (50, 800, 700 x 60) is grey
// with a green bar; its clip light at the right end is grey, bright red lit.
std::string PageSkin()
{
    // Both lists have 14 entries, matching the NumLooks of 14 given further down. Indices 0 to 6
    // are the off looks and 7 to 13 the on looks.
    std::string buttonLooks, clipLooks;
    for (int i = 0; i < 14; ++i)
    {
        // The on range is tested first, so i % 3 == 1 picks only 1 and 4 as "Hot"; 7, 10 and 13
        // also leave a remainder of 1 but stay "On".
        buttonLooks += Entry (i >= 7 ? "On" : (i % 3 == 1 ? "Hot" : "Off"), i);
        // The clip light has no highlighted look: its off looks share the meter's grey, so an
        // unlit light can't be told from the meter's background.
        clipLooks += Entry (i >= 7 ? "Clip" : "Meter", i);
    }
    // Positions count from the enclosing control, not from the page. The markup in inner lands
    // inside the SubControl element, so it can carry child controls as well as creation
    // parameters.
    auto control = [] (const char* className, const char* name, int x, int y, int w, int h, const char* looks,
                       int count, const std::string& inner) {
        return std::string ("<SubControl Class=\"") + className + "\" Name=\"" + name + "\" XPositionAbs=\""
               + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\""
               + std::to_string (w) + "\" YSizeAbs=\"" + std::to_string (h) + "\"><Skin Name=\"s\"/>"
               + "<LookList Name=\"" + looks + "\" NumLooks=\"" + std::to_string (count) + "\"/>" + inner
               + "</SubControl>";
    };
    // The overlay spans the meter's whole 700 pixels. The clip button starts 660 into a meter that
    // begins at 50, so on the page it covers x 710 to 749.
    const std::string meterParts = control ("Framework.Panel", "activeOverlay", 0, 0, 700, 60, "OnLooks", 1, "")
                                   + control ("Framework.Button", "clipButton", 660, 0, 40, 60, "ClipLooks", 14, "");
    // Both page buttons get this parameter; with it the test expects a single tap to take the
    // value of "first" to 1.
    const std::string toggle = KZTest::ParamList (KZTest::CreateParam ("AUTO_VALUE_SET", "true"));
    // Each NumLooks has to agree with the number of entries in its list: 1 for the plain controls,
    // 3 for the knob, 14 for the buttons. The controls refer to the lists by name and count again.
    return "<R><Skins><Colorizers>" + Solid ("Back", "0xFF203040") + Solid ("Off", "0xFFC03020")
           + Solid ("On", "0xFF20C040") + Solid ("Hot", "0xFFE0C020") + Solid ("Meter", "0xFF404040")
           + Solid ("Clip", "0xFFFF2020") + "</Colorizers><Parts>" + SolidPart ("Back") + SolidPart ("Off")
           + SolidPart ("On") + SolidPart ("Hot") + SolidPart ("Meter") + SolidPart ("Clip") + "</Parts><Looks>"
           + SolidLook ("Back") + SolidLook ("Off") + SolidLook ("On") + SolidLook ("Hot") + SolidLook ("Meter")
           + SolidLook ("Clip") + "</Looks><LookLists>"
           + "<LookList Name=\"PageLooks\" NumLooks=\"1\">" + Entry ("Back", 0) + "</LookList>"
           + "<LookList Name=\"ButtonLooks\" NumLooks=\"14\">" + buttonLooks + "</LookList>"
           + "<LookList Name=\"KnobLooks\" NumLooks=\"3\">" + Entry ("Off", 0) + Entry ("Hot", 1) + Entry ("On", 2)
           + "</LookList><LookList Name=\"MeterLooks\" NumLooks=\"1\">" + Entry ("Meter", 0)
           + "</LookList><LookList Name=\"OnLooks\" NumLooks=\"1\">" + Entry ("On", 0)
           + "</LookList><LookList Name=\"ClipLooks\" NumLooks=\"14\">" + clipLooks
           + "</LookList></LookLists><Skin Name=\"S\">"
           + "<SubControl Class=\"Framework.Panel\" Name=\"page\"><Skin Name=\"s\"/>"
             "<LookList Name=\"PageLooks\" NumLooks=\"1\"/>"
           + control ("Framework.Button", "first", 50, 500, 150, 150, "ButtonLooks", 14, toggle)
           + control ("Framework.Button", "second", 325, 500, 150, 150, "ButtonLooks", 14, toggle)
           + control ("Framework.Knob", "knob", 600, 500, 150, 150, "KnobLooks", 3, "")
           + control (LLevelMeter::kClassName, "meter", 50, 800, 700, 60, "MeterLooks", 1, meterParts)
           + "</SubControl></Skin></Skins></R>";
}

class StandardControlsWindowTest : public KZTest::SimulatedPageTest
{
protected:
    // The three classes are registered before the test calls LoadControl, because the page names
    // its controls by class and the factory has to know how to create them.
    void SetUp() override
    {
        Open (PageSkin());
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LKnob::kClassName, &ControlCreator<LKnob>);
        app.factory->RegisterClass (LLevelMeter::kClassName, &ControlCreator<LLevelMeter>);
    }
};

TEST_F (StandardControlsWindowTest, TappedButtonsATurnedKnobAndAClippedMeterShowTheirLooks)
{
    // The reference is taken from the window that the fixture opened, so the root window is used
    // in place and not replaced here.
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    Settle();
    RCPtr<LButton> first (root->GetRootControl()->FindChild ("first"));
    RCPtr<LKnob> knob (root->GetRootControl()->FindChild ("knob"));
    RCPtr<LLevelMeter> meter (root->GetRootControl()->FindChild ("meter"));
    ASSERT_NE (nullptr, first.Get());
    ASSERT_NE (nullptr, knob.Get());
    ASSERT_NE (nullptr, meter.Get());

    // The frame is read before any input, so the later colours are shown to come from the tap, the
    // knob value and the levels, not from the initial state.
    const juce::Image before = Front();
    ASSERT_TRUE (before.isValid());
    // These are the centres of the first button (50 + 75, 500 + 75) and of the knob (600 + 75, 500
    // + 75). Both start on "Off", index 0 of their lists.
    EXPECT_EQ (kOff, KZTest::PixelArgb (before, 125, 575));
    EXPECT_EQ (kOff, KZTest::PixelArgb (before, 675, 575));
    // No level yet: no bar, the clip light dark.
    EXPECT_EQ (kMeter, KZTest::PixelArgb (before, 60, 830));
    // x 740 lies within the clip light, 710 to 749, whose unlit looks are grey.
    EXPECT_EQ (kMeter, KZTest::PixelArgb (before, 740, 830));

    Tap (125.0, 575.0);
    EXPECT_EQ (1.0, first->GetValue());
    // Half way selects the middle of the three frames, index 1, which KnobLooks maps to the yellow
    // "Hot".
    knob->SetValue (0.5);
    // A new clip count lights the clip light; half the level is 350 pixels.
    ASSERT_EQ (KZ_OK, meter->SetLevels (1, 0.5, 0.0));
    EXPECT_TRUE (meter->IsClipLit());
    // The new looks have to reach the display before the second frame is read; without this the
    // checks could see the old one.
    Settle();

    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    // The points sit on both sides of the edges. The first button covers x 50 to 199 and y 500 to
    // 649, so 49 is background. The bar ends at 50 + 350, so 399 is green and 400 grey. The light
    // starts at 710, so 709 is still grey. The point at 400, 575 is the second button, which was
    // not tapped and stays red.
    for (auto [x, y, argb] : { std::tuple { 50, 500, kOn }, { 199, 649, kOn }, { 400, 575, kOff }, { 675, 575, kHot },
                               { 49, 575, kBack }, { 0, 0, kBack }, { 799, 1279, kBack }, { 50, 800, kOn },
                               { 399, 859, kOn }, { 400, 800, kMeter }, { 709, 830, kMeter }, { 710, 800, kClip },
                               { 749, 859, kClip }, { 750, 830, kBack }, { 400, 860, kBack } })
        EXPECT_EQ (argb, KZTest::PixelArgb (after, x, y)) << x << "," << y;
    // The probes cover chosen points only; the comparison with the stored picture covers the frame
    // as a whole.
    KZTest::ExpectMatchesReference (after, "standard_controls_page.png");
}

} // namespace

} // namespace standard_controls_window_test
