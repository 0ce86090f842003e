// A skin page in the top-level window on the simulated display: a touch on
// the panel's input device clicks a control, and the scanned-out frame shows
// it.
#include "SimulatedPageFixture.h"

using namespace KZ;

namespace
{

const juce::uint32 kBack = 0xFF203040u;
const juce::uint32 kOff = 0xFFC03020u;
const juce::uint32 kOn = 0xFF20C040u;

// Flips between its two looks at each click.
class LToggle : public LControl
{
public:
    LToggle (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}
    void OnLeftClicked (const RCPtr<LMouseButtonParam>&) override
    {
        ++clicks;
        SelectLook (GetLookWeight (1) > 0.0f ? 0 : 1);
    }
    int clicks = 0;
};

std::string SolidLook (const char* name, const char* part)
{
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"" + part
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/></Look>";
}

std::string SolidPart (const char* name, const char* colorizer)
{
    return std::string ("<Part Name=\"") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\""
           + colorizer + "\"/>";
}

const std::string kPageSkin =
    "<R><Skins><Colorizers>"
    "<Colorizer Name=\"Back\" ColorType=\"Color\" Color=\"0xFF203040\"/>"
    "<Colorizer Name=\"Off\" ColorType=\"Color\" Color=\"0xFFC03020\"/>"
    "<Colorizer Name=\"On\" ColorType=\"Color\" Color=\"0xFF20C040\"/></Colorizers><Parts>"
    + SolidPart ("PBack", "Back") + SolidPart ("POff", "Off") + SolidPart ("POn", "On") + "</Parts><Looks>"
    + SolidLook ("Back", "PBack") + SolidLook ("Off", "POff") + SolidLook ("On", "POn")
    + "</Looks><LookLists>"
      "<LookList Name=\"PageLooks\" NumLooks=\"1\"><Look Name=\"Back\" Index=\"0\"/></LookList>"
      "<LookList Name=\"ToggleLooks\" NumLooks=\"2\"><Look Name=\"Off\" Index=\"0\"/><Look Name=\"On\" Index=\"1\"/>"
      "</LookList></LookLists><Skin Name=\"S\">"
      "<SubControl Class=\"Framework.Panel\" Name=\"page\"><Skin Name=\"s\"/><LookList Name=\"PageLooks\" NumLooks=\"1\"/>"
      "<SubControl Class=\"Test.Toggle\" Name=\"toggle\" XPositionAbs=\"300\" YPositionAbs=\"500\" XSizeAbs=\"200\" "
      "YSizeAbs=\"100\"><Skin Name=\"s\"/><LookList Name=\"ToggleLooks\" NumLooks=\"2\"/></SubControl>"
      "</SubControl></Skin></Skins></R>";

class WindowPageTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        Open (kPageSkin);
        app.factory->RegisterClass ("Test.Toggle", &ControlCreator<LToggle>);
    }
};

TEST_F (WindowPageTest, ATapClicksTheControlUnderItAndTheFrameShowsItsNewLook)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    Settle();
    RCPtr<LToggle> toggle (root->GetRootControl()->FindChild ("toggle"));
    ASSERT_NE (nullptr, toggle.Get());

    juce::Image before = Front();
    ASSERT_TRUE (before.isValid());
    EXPECT_EQ (kBack, KZTest::PixelArgb (before, 10, 10));
    EXPECT_EQ (kOff, KZTest::PixelArgb (before, 400, 550));

    Tap (100.0, 100.0); // the page: nothing to click
    EXPECT_EQ (0, toggle->clicks);
    Tap (400.0, 550.0);
    EXPECT_EQ (1, toggle->clicks);

    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    for (auto [x, y, argb] : { std::tuple { 300, 500, kOn }, { 499, 599, kOn }, { 299, 550, kBack }, { 500, 550, kBack },
                               { 400, 499, kBack }, { 400, 600, kBack }, { 0, 0, kBack }, { 799, 1279, kBack } })
        EXPECT_EQ (argb, KZTest::PixelArgb (after, x, y)) << x << "," << y;
    KZTest::ExpectMatchesReference (after, "window_page_tapped.png");
}

} // namespace
