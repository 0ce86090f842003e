// Buttons and a knob in the top-level window on the simulated display: taps
// on the touch panel switch them, and the scanned-out frame shows their looks.
#include "SimulatedPageFixture.h"
#include "Controls/Button.h"
#include "Controls/Knob.h"

using namespace KZ;

namespace
{

const juce::uint32 kBack = 0xFF203040u;
const juce::uint32 kOff = 0xFFC03020u;
const juce::uint32 kOn = 0xFF20C040u;
const juce::uint32 kHot = 0xFFE0C020u;

std::string Solid (const char* name, const char* colour)
{
    return std::string ("<Colorizer Name=\"C") + name + "\" ColorType=\"Color\" Color=\"" + colour + "\"/>";
}

std::string SolidPart (const char* name)
{
    return std::string ("<Part Name=\"P") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C"
           + name + "\"/>";
}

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
// three frames: red, yellow, green.
std::string PageSkin()
{
    std::string buttonLooks;
    for (int i = 0; i < 14; ++i)
        buttonLooks += Entry (i >= 7 ? "On" : (i % 3 == 1 ? "Hot" : "Off"), i);
    auto control = [] (const char* className, const char* name, int x, const char* looks, int count,
                       const std::string& params) {
        return std::string ("<SubControl Class=\"") + className + "\" Name=\"" + name + "\" XPositionAbs=\""
               + std::to_string (x) + "\" YPositionAbs=\"500\" XSizeAbs=\"150\" YSizeAbs=\"150\"><Skin Name=\"s\"/>"
               + "<LookList Name=\"" + looks + "\" NumLooks=\"" + std::to_string (count) + "\"/>" + params
               + "</SubControl>";
    };
    const std::string toggle = KZTest::ParamList (KZTest::CreateParam ("AUTO_VALUE_SET", "true"));
    return "<R><Skins><Colorizers>" + Solid ("Back", "0xFF203040") + Solid ("Off", "0xFFC03020")
           + Solid ("On", "0xFF20C040") + Solid ("Hot", "0xFFE0C020") + "</Colorizers><Parts>" + SolidPart ("Back")
           + SolidPart ("Off") + SolidPart ("On") + SolidPart ("Hot") + "</Parts><Looks>" + SolidLook ("Back")
           + SolidLook ("Off") + SolidLook ("On") + SolidLook ("Hot") + "</Looks><LookLists>"
           + "<LookList Name=\"PageLooks\" NumLooks=\"1\">" + Entry ("Back", 0) + "</LookList>"
           + "<LookList Name=\"ButtonLooks\" NumLooks=\"14\">" + buttonLooks + "</LookList>"
           + "<LookList Name=\"KnobLooks\" NumLooks=\"3\">" + Entry ("Off", 0) + Entry ("Hot", 1) + Entry ("On", 2)
           + "</LookList></LookLists><Skin Name=\"S\">"
           + "<SubControl Class=\"Framework.Panel\" Name=\"page\"><Skin Name=\"s\"/>"
             "<LookList Name=\"PageLooks\" NumLooks=\"1\"/>"
           + control ("Framework.Button", "first", 50, "ButtonLooks", 14, toggle)
           + control ("Framework.Button", "second", 325, "ButtonLooks", 14, toggle)
           + control ("Framework.Knob", "knob", 600, "KnobLooks", 3, "") + "</SubControl></Skin></Skins></R>";
}

class StandardControlsWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        Open (PageSkin());
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LKnob::kClassName, &ControlCreator<LKnob>);
    }
};

TEST_F (StandardControlsWindowTest, TappedButtonsAndATurnedKnobShowTheirLooks)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    Settle();
    RCPtr<LButton> first (root->GetRootControl()->FindChild ("first"));
    RCPtr<LKnob> knob (root->GetRootControl()->FindChild ("knob"));
    ASSERT_NE (nullptr, first.Get());
    ASSERT_NE (nullptr, knob.Get());

    const juce::Image before = Front();
    ASSERT_TRUE (before.isValid());
    EXPECT_EQ (kOff, KZTest::PixelArgb (before, 125, 575));
    EXPECT_EQ (kOff, KZTest::PixelArgb (before, 675, 575));

    Tap (125.0, 575.0);
    EXPECT_EQ (1.0, first->GetValue());
    knob->SetValue (0.5);
    Settle();

    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    for (auto [x, y, argb] : { std::tuple { 50, 500, kOn }, { 199, 649, kOn }, { 400, 575, kOff }, { 675, 575, kHot },
                               { 49, 575, kBack }, { 0, 0, kBack }, { 799, 1279, kBack } })
        EXPECT_EQ (argb, KZTest::PixelArgb (after, x, y)) << x << "," << y;
    KZTest::ExpectMatchesReference (after, "standard_controls_page.png");
}

} // namespace
