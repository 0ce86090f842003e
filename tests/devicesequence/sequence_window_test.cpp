// The I/O test page on the simulated display: its status labels with their
// texts and looks after a passed and a failed test, the start button and the
// log list with its instruction line.
#include "SimulatedPageFixture.h"
#include "SolidSkinHelpers.h"

#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/Look.h"
#include "Controls/ListBoxItem.h"
#include "Renderer/Renderer.h"
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/ListRowText.h"
#include "Utilities/Graphics/FontText.h"
#include "TestAppCommon/TestRegistries.h"
#include "TestAppCommon/TestSequenceView.h"

using namespace KZ;

namespace
{

// Builds a whole page as XML text, skin and strings, loads it through the fixture's control
// factory and judges what the controls then draw and say. PageSkin and Strings refer to each other
// only by class names, control names and look order, so a change in one has to be followed in the
// other. SetUp registers tests, opens the skin, loads the strings and registers the control
// classes, and only then can a test body call LoadControl. One test reads pixels and label texts
// before and after results arrive; the other fills the log list and measures each fitted line. The
// colours are opaque and all different, so one pixel is enough to tell which look is shown.
const juce::uint32 kBack = 0xFF202830u, kPanel = 0xFF34414Eu, kUntested = 0xFF505A64u, kFailed = 0xFFB03A2Eu,
                   kPassed = 0xFF2F7D32u, kTesting = 0xFFC08A20u, kButton = 0xFF3A6EA5u, kList = 0xFF11161Bu,
                   kWhite = 0xFFFFFFFFu;

// A solid look; with text, white and left-aligned with a margin, or centred.
std::string Look (const char* name, bool text, const char* align = "0", int margin = 16)
{
    // The client part is P plus the look's name, so each look needs a part made from the same name
    // in PageSkin. The right margin is written negative because it counts back from the right
    // edge: margin 16 gives a text box from 16 to width - 16. Text is drawn with PWhite, which
    // therefore has to exist too.
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
           + (text ? std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"") + std::to_string (margin)
                         + "\" TextRightRel=\"1\" TextRightAbs=\"-" + std::to_string (margin) + "\" TextHAlign=\"" + align
                         + "\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                           "TextVAlign=\"0.5\" TextForegroundPart=\"PWhite\"/>"
                   : std::string())
           + "</Look>";
}

// Positions are relative to the enclosing control, and inner holds complete child controls. count
// has to agree with the NumLooks of the list named by looks. extra goes in as raw attributes, for
// sizing that absolute numbers can't express.
std::string Control (const char* className, const char* name, const char* looks, int count, int x, int y, int w, int h,
                     const std::string& inner = "", const std::string& extra = "")
{
    return std::string ("<SubControl Class=\"") + className + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\" " + extra + "><Skin Name=\"s\"/><LookList Name=\"" + looks
           + "\" NumLooks=\"" + std::to_string (count) + "\"/>" + inner + "</SubControl>";
}

// page (800 x 1280) / ioTest (20, 80; 760 x 1000): two status labels, the
// start button and the log list below them.
std::string PageSkin()
{
    // The absolute width is 0 because the row takes its width from the relative size 1 of the
    // client; only the height of 50 is fixed.
    const std::string row = Control ("Framework.ListBoxItem", "templateItem", "RowLooks", 14, 0, 0, 0, 50, "",
                                     "XSizeToControl=\"Client\" XSizeRel=\"1\"");
    // Offsets add up: the first label lies at 20 + 20, 80 + 40, so at (40, 120) on the page, the
    // second at (40, 260) and the button at (40, 410). The pixel checks rely on these sums.
    const std::string view
        = Control ("TestApp.Device.IOTestView", "ioTest", "PanelLooks", 1, 20, 80, 760, 1000,
                   Control ("TestApp.MultiStateLabel.TestLabel", "midiTestStatusLabel", "StatusLooks", 4, 20, 40, 720, 110)
                       + Control ("TestApp.MultiStateLabel.TestLabel", "usbBTestStatusLabel", "StatusLooks", 4, 20, 180,
                                  720, 110)
                       + Control ("Framework.Button", "startTestButton", "ButtonLooks", 14, 20, 330, 720, 110)
                       + Control ("Framework.ListBox", "logListBox", "ListLooks", 1, 0, 480, 760, 480, row));
    // All 14 entries name the same look, so the button's colour doesn't depend on the state it is
    // in.
    std::string buttons = "<LookList Name=\"ButtonLooks\" NumLooks=\"14\">";
    for (int i = 0; i < 14; ++i)
        buttons += "<Look Name=\"Button\" Index=\"" + std::to_string (i) + "\"/>";
    buttons += "</LookList>";
    std::string rows = "<LookList Name=\"RowLooks\" NumLooks=\"14\">";
    for (int i = 0; i < 14; ++i)
        rows += "<Look Name=\"List\" Index=\"" + std::to_string (i) + "\"/>";
    rows += "</LookList>";
    // The order in StatusLooks matters: a result value selects a look by position, 0 Untested, 1
    // Failed, 2 Passed, 3 Testing. The List look has a text margin of 6 instead of 16, which
    // narrows the text box the log lines must fit.
    return "<R><Skins><Colorizers>" + KZTest::Solid ("Back", kBack) + KZTest::Solid ("Panel", kPanel)
           + KZTest::Solid ("Untested", kUntested) + KZTest::Solid ("Failed", kFailed) + KZTest::Solid ("Passed", kPassed)
           + KZTest::Solid ("Testing", kTesting) + KZTest::Solid ("Button", kButton) + KZTest::Solid ("List", kList)
           + KZTest::Solid ("White", kWhite) + "</Colorizers><Parts>" + KZTest::SolidPart ("Back") + KZTest::SolidPart ("Panel") + KZTest::SolidPart ("Untested")
           + KZTest::SolidPart ("Failed") + KZTest::SolidPart ("Passed") + KZTest::SolidPart ("Testing") + KZTest::SolidPart ("Button") + KZTest::SolidPart ("List") + KZTest::SolidPart ("White")
           + "</Parts><Looks>" + Look ("Back", false) + Look ("Panel", false) + Look ("Untested", true)
           + Look ("Failed", true) + Look ("Passed", true) + Look ("Testing", true) + Look ("Button", true, "0.5")
           + Look ("List", true, "0", 6) + "</Looks><LookLists>" + KZTest::LookList ("PageLooks", { "Back" }) + KZTest::LookList ("PanelLooks", { "Panel" })
           + KZTest::LookList ("StatusLooks", { "Untested", "Failed", "Passed", "Testing" }) + KZTest::LookList ("ListLooks", { "List" }) + buttons
           + rows + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"30\">"
           + Control ("Framework.Panel", "page", "PageLooks", 1, 0, 0, 800, 1280, view) + "</Skin></Skins></R>";
}

std::string Entry (const char* id, const char* text)
{
    return std::string ("<String ID=\"") + id + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
}

// A table's ID is the parent's class, a bar and the control's name, so renaming a control or
// changing its parent's class in PageSkin loses its texts. The result words belong to the view,
// while each label has its own LABEL pattern whose %s takes the word.
std::string Strings()
{
    return "<S><StringTable ID=\"Framework.Panel|ioTest\">" + Entry ("TEST_UNTESTED_LABEL", "Untested")
           + Entry ("TEST_FAILED_LABEL", "Failed") + Entry ("TEST_PASSED_LABEL", "Passed")
           + Entry ("TEST_TESTING_LABEL", "Testing") + Entry ("TEST_INCONCLUSIVE_LABEL", "Inconclusive")
           + "</StringTable><StringTable ID=\"TestApp.Device.IOTestView|midiTestStatusLabel\">"
           + Entry ("LABEL", "MIDI loop-back: %s") + "</StringTable>"
           + "<StringTable ID=\"TestApp.Device.IOTestView|usbBTestStatusLabel\">" + Entry ("LABEL", "USB-B port: %s")
           + "</StringTable></S>";
}

class SequenceWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        for (const char* id : { "TID_MIDI_LOOPBACK", "TID_IO_USBB" })
        {
            // The lambda keeps only the pointer, which stays valid because the ids are string
            // literals.
            registries.GetTestEngineFactory()->Register (id, [id] { return CreateTestEngine (id); });
            // A dummy stands in for each real test, so the page can be built without any device.
            registries.GetTestFactory()->Register (id, [] { return RCPtr<LThreadedTest> (LDummyTest::Create (1, 0).Get()); });
        }
        Open (PageSkin());
        // The last argument, 9, matches the LCID of every entry in Strings.
        KZTest::CapturedStderrOf ([&] { KZTest::LoadStrings (*app.factory, Strings(), "<F/>", 9); });
        // These names have to equal the Class attributes in PageSkin. Registering after Open is
        // early enough, since the controls are created by LoadControl in the test bodies.
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        app.factory->RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        app.factory->RegisterClass ("TestApp.Device.IOTestView", &ControlCreator<LIOTestsView>);
        app.factory->RegisterClass ("TestApp.MultiStateLabel.TestLabel", &ControlCreator<LGenericTestStatusLabel>);
    }

    TestRegistries registries;
};

TEST_F (SequenceWindowTest, TheIOPageShowsEachTestsStatusTheStartButtonAndTheLogInstructions)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    const RCPtr<LIOTestsView> view (dynamic_cast<LIOTestsView*> (root->GetRootControl()->FindChild ("ioTest").Get()));
    ASSERT_NE (nullptr, view.Get());
    // Neither the skin nor the strings give the button a text, so it is set here for the reference
    // image.
    view->FindChild ("startTestButton")->SetText ("Start");
    Settle();
    const juce::Image untested = Front();
    ASSERT_TRUE (untested.isValid());
    // Both points are 10 pixels inside their label's top left corner, (40, 120) and (40, 260).
    // That is left of the 16 pixel text margin, so no glyph can cover the colour.
    EXPECT_EQ (kUntested, KZTest::PixelArgb (untested, 50, 130));
    EXPECT_EQ (kUntested, KZTest::PixelArgb (untested, 50, 270));

    // The tree reports a passed loop-back and a failed USB-B port.
    ParamDescriptor descriptor;
    // Id 1 drives the MIDI label and id 2 the USB-B label. The values 2 and 1 are the positions of
    // Passed and Failed in StatusLooks. Two different results show that neither label takes the
    // other's value.
    descriptor.id = 1;
    KZTest::CapturedStderrOf ([&] { view->SetParamValue (descriptor, Variant (std::int8_t (2)), false); });
    descriptor.id = 2;
    KZTest::CapturedStderrOf ([&] { view->SetParamValue (descriptor, Variant (std::int8_t (1)), false); });
    Settle();
    const juce::Image shown = Front();
    ASSERT_TRUE (shown.isValid());
    EXPECT_EQ (kPassed, KZTest::PixelArgb (shown, 50, 130));
    EXPECT_EQ (kFailed, KZTest::PixelArgb (shown, 50, 270));
    EXPECT_EQ (kButton, KZTest::PixelArgb (shown, 50, 420));
    EXPECT_EQ (kBack, KZTest::PixelArgb (shown, 10, 10));
    EXPECT_STREQ ("MIDI loop-back: Passed", view->FindChild ("midiTestStatusLabel")->GetText().GetCString());
    EXPECT_STREQ ("USB-B port: Failed", view->FindChild ("usbBTestStatusLabel")->GetText().GetCString());
    // The point checks come first, so a wrong look is reported by its colour before the whole
    // image is compared.
    KZTest::ExpectMatchesReference (shown, "io_test_page.png", "devicesequence");
}

} // namespace

TEST_F (SequenceWindowTest, EveryLogLineFitsItsRowOrEndsWithAnEllipsis)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    const RCPtr<LListBox> list (dynamic_cast<LListBox*> (root->GetRootControl()->FindChild ("ioTest")->FindChild ("logListBox").Get()));
    ASSERT_NE (nullptr, list.Get());
    Settle();
    const RCPtr<LMeasurementRenderer> measurer = FrameworkApp::FindMeasurementRenderer();
    ASSERT_NE (nullptr, measurer.Get());
    const RCPtr<LListBoxItem> row = list->GetRowControl (0);
    ASSERT_NE (nullptr, row.Get());
    // The limit is the text box of the row's look, which is narrower than the row by the margins.
    const double width = row->GetLook (0)->GetFontText()->boxWidth;
    const ConstRCPtr<LFont> font (row->GetFont().Get());
    // Measures with the row's own font, so the widths can be compared with the box.
    auto measure = [&] (const StringT& text) { return measurer->MeasureText (text, font).width; };

    // Lines from just fitting to a few characters too wide; among them one
    // that loses exactly as many characters as "..." adds.
    StringArrayT lines;
    bool sameLength = false;
    // Each pad is put in front again and again until the line is over 60 too wide, and lines wider
    // than the box less 30 are kept. With a box of 700 these are the lines above 670 and up to
    // 760. Narrow and wide pads give different step sizes, so the cut falls at different places.
    for (const char* pad : { "x", "i", "m", "e", "1" })
        for (StringT line ("Completed: succeeded"); measure (line) <= width + 60.0; line = StringT (pad) + line)
            if (measure (line) > width - 30.0)
            {
                lines.Add (line);
                // A line of 60 characters cut to 57 plus three dots is 60 long again, so comparing
                // lengths alone would not notice that it was shortened. Once such a line is found
                // the flag stays true.
                sameLength = sameLength
                             || (measure (line) > width && EndWithEllipsis (line, width, measure).GetLength() == line.GetLength());
            }
    ASSERT_TRUE (sameLength) << "no line of the kind the rows once let through";
    list->ReplaceItems (lines);
    // Works on the items already in the list, so it has to follow ReplaceItems.
    FitItemsToRows (*list);
    for (std::int32_t i = 0; i < list->GetItemCount(); ++i)
    {
        const StringT shown = list->GetItemText (i);
        EXPECT_LE (measure (shown), width) << shown.GetCString();
        // Items keep the order of lines, so the same index gives the original text.
        const bool whole = shown == lines.GetAt (static_cast<std::uint32_t> (i));
        const std::string text (shown.GetCString());
        // A shortened line must keep at least one character before the dots; a bare "..." fails.
        EXPECT_TRUE (whole || (text.size() > 3 && text.compare (text.size() - 3, 3, "...") == 0)) << text;
    }
}
