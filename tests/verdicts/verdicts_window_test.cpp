// The XLR ground-lift page with its verification panel in the top-level
// window on the simulated display: the labelled buttons as drawn, and a tap
// on the toggle switching the line on the simulated board and the button's look.
#include "SimulatedPageFixture.h"

#include "Controls/Button.h"
#include "SimulatedBoard.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "XLRGroundLiftTestView.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace KZ;

namespace
{

// Opaque ARGB values, used both to write the skin and to check pixels. The comparison is exact, so
// the sampled points must lie on flat colour, away from text and edges.
const juce::uint32 kBack = 0xFF202830u, kPanel = 0xFF34414Eu, kOff = 0xFF505A64u, kOn = 0xFF2E8B57u,
                   kPass = 0xFF2F7D32u, kFail = 0xFFB03A2Eu, kWhite = 0xFFFFFFFFu;

// kBack becomes Color="0xFF202830". The cast to int keeps the bits, and the FF alpha in front
// keeps the number at eight digits.
std::string Colorizer (const char* name, juce::uint32 argb)
{
    return std::string ("<Colorizer Name=\"") + name + "\" ColorType=\"Color\" Color=\"0x"
           + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString() + "\"/>";
}

// The part gets a P in front of its name while the colorizer keeps the bare one: Part ("Off")
// defines POff, coloured by Off. It is 1 x 1 and stretches to whatever size is needed.
std::string Part (const char* name) { return std::string ("<Part Name=\"P") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"" + name + "\"/>"; }

// A solid look, with centred white text when it has text.
std::string Look (const char* name, bool text)
{
    // The zero offsets let the part fill the whole control. A look with text also refers to
    // PWhite, so the skin has to define the White part.
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
           + (text ? "<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"0\" TextRightRel=\"1\" TextRightAbs=\"0\" "
                     "TextHAlign=\"0.5\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                     "TextVAlign=\"0.5\" TextForegroundPart=\"PWhite\"/>"
                   : "")
           + "</Look>";
}

// A button's 14 looks: off for 0..6, on for 7..13.
std::string ButtonList (const char* name, const char* off, const char* on)
{
    // The index is written out for each look: 6 is the last to use the off look, 7 the first to
    // use the on look.
    std::string list = std::string ("<LookList Name=\"") + name + "\" NumLooks=\"14\">";
    for (int i = 0; i < 14; ++i)
        list += std::string ("<Look Name=\"") + (i >= 7 ? on : off) + "\" Index=\"" + std::to_string (i) + "\"/>";
    return list + "</LookList>";
}

// For controls with a single look; they are created with a count of 1 to match NumLooks here.
std::string Single (const char* name, const char* look)
{
    return std::string ("<LookList Name=\"") + name + "\" NumLooks=\"1\"><Look Name=\"" + look + "\" Index=\"0\"/></LookList>";
}

// The count has to agree with NumLooks of the list that looks names. Children passed as inner are
// nested in the element, so their positions are relative to this control.
std::string Control (const char* className, const char* name, const char* looks, int count, int x, int y, int w, int h,
                     const std::string& inner = "")
{
    return std::string ("<SubControl Class=\"") + className + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\"><Skin Name=\"s\"/><LookList Name=\"" + looks
           + "\" NumLooks=\"" + std::to_string (count) + "\"/>" + inner + "</SubControl>";
}

// page (800 x 1280) / view (100, 200; 600 x 640) / toggle (50, 60; 500 x 140) and
// the verification panel (50, 300; 500 x 280) with pass and fail (each 200 x 140).
std::string PageSkin()
{
    // On the page the pass button starts at x = 100 + 50 + 30 = 180 and y = 200 + 300 + 70 = 570;
    // the fail button starts at x = 420 on the same row.
    const std::string panel = Control ("TestApp.ManualVerificationTest", "manualVerificationTest", "PanelLooks", 1, 50,
                                       300, 500, 280,
                                       Control ("Framework.Button", "passButton", "PassLooks", 14, 30, 70, 200, 140)
                                           + Control ("Framework.Button", "failButton", "FailLooks", 14, 270, 70, 200, 140));
    const std::string view = Control ("TestApp.Device.XLRGroundLiftTest", "xlrGroundLiftTest", "PanelLooks", 1, 100, 200,
                                      600, 640,
                                      Control ("Framework.Button", "toggleXLRGroundLiftButton", "ToggleLooks", 14, 50, 60,
                                               500, 140)
                                          + panel);
    // Sections refer to each other by name: looks to parts, parts to colorizers, look lists to
    // looks. White has a part but no look, as it serves only as text colour. Pass and Fail use one
    // look for both states, so those buttons keep their colour.
    return "<R><Skins><Colorizers>" + Colorizer ("Back", kBack) + Colorizer ("Panel", kPanel) + Colorizer ("Off", kOff)
           + Colorizer ("On", kOn) + Colorizer ("Pass", kPass) + Colorizer ("Fail", kFail) + Colorizer ("White", kWhite)
           + "</Colorizers><Parts>" + Part ("Back") + Part ("Panel") + Part ("Off") + Part ("On") + Part ("Pass")
           + Part ("Fail") + Part ("White") + "</Parts><Looks>" + Look ("Back", false) + Look ("Panel", false)
           + Look ("Off", true) + Look ("On", true) + Look ("Pass", true) + Look ("Fail", true) + "</Looks><LookLists>"
           + Single ("PageLooks", "Back") + Single ("PanelLooks", "Panel") + ButtonList ("ToggleLooks", "Off", "On")
           + ButtonList ("PassLooks", "Pass", "Pass") + ButtonList ("FailLooks", "Fail", "Fail")
           + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"30\">"
           + Control ("Framework.Panel", "page", "PageLooks", 1, 0, 0, 800, 1280, view) + "</Skin></Skins></R>";
}

class VerdictsWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and
        // boardRoot can be copied from it only afterwards.
        char pattern[] = "/tmp/kz-verdicts-window-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        boardRoot = pattern;
        // A failed assertion leaves SetUp here, before any window is opened without a board behind
        // it.
        ASSERT_TRUE (Sim::InstallSimulatedBoard (boardRoot));
        Open (PageSkin());
        // LoadControl in the test creates controls from the class names in PageSkin, so these must
        // be registered before it runs.
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass ("TestApp.ManualVerificationTest", &ControlCreator<LManualVerificationTestPanel>);
        app.factory->RegisterClass ("TestApp.Device.XLRGroundLiftTest", &ControlCreator<LXLRGroundLiftTestView>);
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: first the page, then the board, and last the
        // directory holding the board's files.
        KZTest::SimulatedPageTest::TearDown();
        Sim::SimulatedBoard::Get().Uninstall();
        // With an error code, remove_all reports a failed deletion there instead of throwing out
        // of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all (boardRoot, ignored);
    }

    std::string Line()
    {
        // The line's state as the simulated board's file holds it, read independently of what the
        // button shows.
        return KZTest::ReadTextFile (boardRoot + "/sys/class/gpio/gpio68/value");
    }

    std::string boardRoot;
};

TEST_F (VerdictsWindowTest, TheGroundLiftPageShowsItsLabelledButtonsAndATapSwitchesTheLine)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    const RCPtr<LControl> view = root->GetRootControl()->FindChild ("xlrGroundLiftTest");
    ASSERT_NE (nullptr, view.Get());
    const RCPtr<LButton> toggle (view->FindChild ("toggleXLRGroundLiftButton"));
    const RCPtr<LControl> panel = view->FindChild ("manualVerificationTest");
    ASSERT_NE (nullptr, toggle.Get());
    ASSERT_NE (nullptr, panel.Get());
    // The skin contains no label text, so it is set here, before Settle, to be in the captured
    // image.
    toggle->SetText ("XLR ground lift");
    panel->FindChild ("passButton")->SetText ("Pass");
    panel->FindChild ("failButton")->SetText ("Fail");
    Settle();

    const juce::Image before = Front();
    ASSERT_TRUE (before.isValid());
    // The toggle starts at (100 + 50, 200 + 60) = (150, 260), so this point is 10 pixels inside
    // its corner, clear of the centred label. The points for pass and fail are 5 pixels inside
    // theirs.
    EXPECT_EQ (kOff, KZTest::PixelArgb (before, 160, 270));
    EXPECT_EQ (kPass, KZTest::PixelArgb (before, 185, 575));
    EXPECT_EQ (kFail, KZTest::PixelArgb (before, 425, 575));
    EXPECT_EQ (kPanel, KZTest::PixelArgb (before, 110, 210));
    EXPECT_EQ (kBack, KZTest::PixelArgb (before, 50, 50));

    // The centre of the toggle: 150 + 500 / 2 = 400 and 260 + 140 / 2 = 330.
    Tap (400.0, 330.0);
    EXPECT_EQ ("1", Line());
    EXPECT_EQ (1.0, toggle->GetValue());
    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    // The same point as before the tap, so the changed colour can only come from the button's
    // look.
    EXPECT_EQ (kOn, KZTest::PixelArgb (after, 160, 270));
    // The reference image also covers the labels, which the single pixels avoid on purpose.
    KZTest::ExpectMatchesReference (after, "ground_lift_page.png", "verdicts");
}

} // namespace
