// A skin page in the top-level window on the simulated display: a touch on
// the panel's input device clicks a control, and the scanned-out frame shows
// it.
#include "SimulatedPageFixture.h"

namespace window_page_test
{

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

// The page with a toggle and the given further controls.
std::string PageSkin (const std::string& more)
{
    return "<R><Skins><Colorizers>"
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
           + more + "</SubControl></Skin></Skins></R>";
}

// Opens a box window over the page from its press, as a page that shows a
// modal box while the focus moves to the pressed tab does; whileShown runs
// with the box up, then the box closes and the press handler returns.
class LBoxOnPress : public LToggle
{
public:
    LBoxOnPress (const RCPtr<LControl>& parent, const StringT& name) : LToggle (parent, name) {}
    void OnLeftButtonDown (const RCPtr<LMouseButtonParam>&) override
    {
        auto box = std::make_unique<juce::TopLevelWindow> ("box", true);
        box->setBounds (200, 400, 400, 200);
        box->setVisible (true);
        box->enterModalState (true);
        if (whileShown)
            whileShown();
        box->exitModalState (0);
        box.reset();
        if (afterClosed)
            afterClosed();
    }
    std::function<void()> whileShown, afterClosed;
};

class WindowPageTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        Open (PageSkin (more));
        app.factory->RegisterClass ("Test.Toggle", &ControlCreator<LToggle>);
        app.factory->RegisterClass ("Test.BoxOnPress", &ControlCreator<LBoxOnPress>);
    }
    std::string more;
};

// The page with a second control, "boxer", that opens a box from its press.
class BoxOnPressPageTest : public WindowPageTest
{
protected:
    void SetUp() override
    {
        more = "<SubControl Class=\"Test.BoxOnPress\" Name=\"boxer\" XPositionAbs=\"300\" YPositionAbs=\"800\" "
               "XSizeAbs=\"200\" YSizeAbs=\"100\"><Skin Name=\"s\"/><LookList Name=\"ToggleLooks\" NumLooks=\"2\"/>"
               "</SubControl>";
        WindowPageTest::SetUp();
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

// The finger lifts while a box opened by its press is up: the window under
// the box gets the keyboard focus back as the box closes, active at once,
// and ends the press with its click at its next pending work; a tap right
// after reaches its own target.
TEST_F (BoxOnPressPageTest, APressThatOpensABoxEndsInItsClickOnceTheBoxHasGoneAndTheNextTapIsTaken)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    Settle();
    RCPtr<LToggle> toggle (root->GetRootControl()->FindChild ("toggle"));
    RCPtr<LBoxOnPress> boxer (root->GetRootControl()->FindChild ("boxer"));
    ASSERT_NE (nullptr, toggle.Get());
    ASSERT_NE (nullptr, boxer.Get());
    bool activeUnderTheBox = true;
    bool activeOnceClosed = false;
    boxer->whileShown = [&] {
        activeUnderTheBox = window->IsActiveWindow();
        sim->InjectTouch (KZ::Sim::SimTouch::up, 0);
        DispatchPending();
    };
    // Before JUCE's own timer settles which window is active.
    boxer->afterClosed = [&] { activeOnceClosed = window->IsActiveWindow(); };

    sim->InjectTouch (KZ::Sim::SimTouch::down, 0, 400.0 / 800.0, 850.0 / 1280.0);
    DispatchPending();
    EXPECT_FALSE (activeUnderTheBox);
    EXPECT_TRUE (activeOnceClosed) << "the window under the box takes input as the box goes";
    root->ProcessPendingWork (true);
    EXPECT_EQ (1, boxer->clicks) << "the press ends in its click";
    EXPECT_FALSE (boxer->IsCaptured());

    sim->InjectTouch (KZ::Sim::SimTouch::down, 0, 400.0 / 800.0, 550.0 / 1280.0);
    sim->InjectTouch (KZ::Sim::SimTouch::up, 0);
    DispatchPending();
    EXPECT_EQ (1, toggle->clicks) << "the tap after the box";
    EXPECT_EQ (1, boxer->clicks);
}

} // namespace

} // namespace window_page_test
