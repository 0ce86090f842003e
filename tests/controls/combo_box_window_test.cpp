// An open combo box in the top-level window on the simulated display: a tap
// on the field drops its list below it, with the field's item selected, and
// the scanned-out frame shows the field, the rows and their texts.
#include "SimulatedPageFixture.h"
#include "WindowSkinHelpers.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"

namespace combo_box_window_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// These repeat the colour strings in PageSkin, so a change there must be made here too. kSelected
// equals kFrame because the selected row is filled through the same colorizer as the frame.
const juce::uint32 kBack = 0xFF203040u;
const juce::uint32 kField = 0xFFE8E8E8u;
const juce::uint32 kFrame = 0xFF3060C0u;
const juce::uint32 kRow = 0xFFFFFFFFu;
const juce::uint32 kSelected = 0xFF3060C0u;

// A positive inset pulls all four edges inwards: 2 gives 2 at the left and top and -2 at the right
// and bottom, which keeps the list's fill clear of its 2 pixel frame.
std::string Client (const char* part, int inset = 0)
{
    const std::string in = std::to_string (inset), out = std::to_string (-inset);
    return std::string ("<ClientPart Name=\"P") + part + "\" OffsetLeft=\"" + in + "\" OffsetTop=\"" + in
           + "\" OffsetRight=\"" + out + "\" OffsetBottom=\"" + out + "\"/>";
}

// Text inset 10 on the left, centred vertically.
std::string Text (const char* ink)
{
    // The right offset of -10 ends the text 10 pixels short of the edge, so checks close to that
    // edge read plain background and not a letter.
    return std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"10\" TextRightRel=\"1\" TextRightAbs=\"-10\" "
                        "TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                        "TextVAlign=\"0.5\" TextForegroundPart=\"P")
           + ink + "\"/>";
}

// A 300 x 40 combo box at (100, 400): a light grey field with dark text,
// framed in blue while open; its list of 32 pixel rows hangs below it, white
// rows as wide as the list with dark text, the selected row blue with white
// text.
std::string PageSkin()
{
    // Each strip names the edge it lies on and both ends of that edge. The opposite edge is left
    // out, so the part's own thickness of 2 pixels holds.
    const std::string frame = "<NonClientParts>"
                              "<NonClientPart Name=\"PFrameH\" OffsetLeft=\"0\" OffsetRight=\"0\" OffsetTop=\"0\"/>"
                              "<NonClientPart Name=\"PFrameH\" OffsetLeft=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
                              "<NonClientPart Name=\"PFrameV\" OffsetTop=\"0\" OffsetBottom=\"0\" OffsetLeft=\"0\"/>"
                              "<NonClientPart Name=\"PFrameV\" OffsetTop=\"0\" OffsetBottom=\"0\" OffsetRight=\"0\"/>"
                              "</NonClientParts>";
    // The list is a child of the field but starts at the field's bottom edge, y = 40, so it needs
    // ClipToParent="false" to show at all. The template item has a width of 0 and gets its real
    // width from XSizeRel.
    const std::string list =
        Control (LListBox::kClassName, "listBox", 0, 40, 300, 160, "ListLooks", "ClipToParent=\"false\"",
                 Control (LListBoxItem::kClassName, "templateItem", 0, 0, 0, 32, "RowLooks",
                          "XSizeToControl=\"Client\" XSizeRel=\"1\""));
    // The ranges must cover every index of a look list without a gap: the 7 field looks split into
    // 0 to 3, 4 to 5 and 6, the 14 row looks into 0, 1 to 2, 3 to 5, 6 and 7 to 13.
    return "<R><Skins><Colorizers>" + Colour ("Back", "0xFF203040") + Colour ("Field", "0xFFE8E8E8")
           + Colour ("Frame", "0xFF3060C0") + Colour ("Row", "0xFFFFFFFF") + Colour ("Ink", "0xFF101010")
           + Colour ("White", "0xFFFFFFFF") + Colour ("Hot", "0xFFDDE8F8") + Colour ("Off", "0xFF909090")
           + "</Colorizers><Parts>" + SolidPart ("Back") + SolidPart ("Field") + SolidPart ("Row") + SolidPart ("Ink")
           + SolidPart ("White") + SolidPart ("Hot") + SolidPart ("Off")
           + "<Part Name=\"PFrameH\" Width=\"1\" Height=\"2\" ResizeType=\"Stretch\" ColorizerName=\"CFrame\"/>"
           + "<Part Name=\"PFrameV\" Width=\"2\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"CFrame\"/>"
           + "<Part Name=\"PFrame\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"CFrame\"/>"
           + "</Parts><Looks>" + Look ("Page", Client ("Back")) + Look ("Field", Client ("Field") + Text ("Ink"))
           + Look ("FieldOpen", Client ("Field") + frame + Text ("Ink"))
           + Look ("FieldOff", Client ("Field") + Text ("Off")) + Look ("List", Client ("Row", 2) + frame)
           + Look ("Row", Client ("Row") + Text ("Ink")) + Look ("RowHot", Client ("Hot") + Text ("Ink"))
           + Look ("RowOff", Client ("Row") + Text ("Off")) + Look ("RowSel", Client ("Frame") + Text ("White"))
           + "</Looks><LookLists>" + LookList ("PageLooks", 1, Entries ("Page", 0, 0))
           + LookList ("FieldLooks", 7, Entries ("Field", 0, 3) + Entries ("FieldOpen", 4, 5) + Entries ("FieldOff", 6, 6))
           + LookList ("ListLooks", 1, Entries ("List", 0, 0))
           + LookList ("RowLooks", 14,
                       Entries ("Row", 0, 0) + Entries ("RowHot", 1, 2) + Entries ("Row", 3, 5) + Entries ("RowOff", 6, 6)
                           + Entries ("RowSel", 7, 13))
           + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"20\">"
           + Control ("Framework.Panel", "page", 0, 0, 800, 1280, "PageLooks", "",
                      Control (LComboBox::kClassName, "combo", 100, 400, 300, 40, "FieldLooks", "", list))
           + "</Skin></Skins></R>";
}

class ComboBoxWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        // The skin names its controls by class, so these classes must be registered before a test
        // calls LoadControl.
        Open (PageSkin());
        app.factory->RegisterClass (LComboBox::kClassName, &ControlCreator<LComboBox>);
        app.factory->RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        app.factory->RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
    }
};

TEST_F (ComboBoxWindowTest, TappedFieldShowsItsListBelowWithTheItemSelected)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    RCPtr<LComboBox> combo (root->GetRootControl()->FindChild ("combo"));
    ASSERT_NE (nullptr, combo.Get());
    for (const char* item : { "Sine 1 kHz", "Square 440 Hz", "White noise", "Pink noise", "Silence" })
        combo->AddItem (item);
    // Setting a text that equals an item's selects that item; "White noise" is the third, so index
    // 2.
    combo->SetText ("White noise");
    ASSERT_EQ (2, combo->GetSelectedIndex());
    Settle();

    const juce::Image closed = Front();
    ASSERT_TRUE (closed.isValid());
    // The text area ends at x = 390, so 395 shows the bare field whatever the text is.
    EXPECT_EQ (kField, KZTest::PixelArgb (closed, 395, 420));
    EXPECT_EQ (kBack, KZTest::PixelArgb (closed, 250, 480)) << "no list yet";
    EXPECT_GT (InkIn (closed, 100, 400, 400, 440), 50) << "the field shows its text";

    Tap (350.0, 420.0);
    ASSERT_TRUE (combo->IsDropDownOpen());
    EXPECT_EQ (2, combo->GetSelectedIndex());

    const juce::Image open = Front();
    ASSERT_TRUE (open.isValid());
    // The field ends at x = 400, so its frame covers 398 and 399 while 395 is still inside. The
    // list starts at y = 440 and has five rows of 32 between two frame strips of 2, 164 in all, so
    // it ends at 604: 603 is frame and 620 is page. Row 2 runs from 506 to 538, which puts 520 in
    // the selected row.
    for (auto [x, y, argb] : { std::tuple { 100, 400, kFrame }, { 395, 420, kField }, { 398, 420, kFrame },
                               { 395, 450, kRow }, { 395, 520, kSelected }, { 395, 600, kRow }, { 101, 560, kFrame },
                               { 250, 603, kFrame }, { 250, 620, kBack }, { 99, 500, kBack }, { 400, 500, kBack } })
        EXPECT_EQ (argb, KZTest::PixelArgb (open, x, y)) << x << "," << y;
    // Every row shows its text: dark ink on the white rows.
    for (int row : { 0, 1, 3, 4 })
        EXPECT_GT (InkIn (open, 100, 440 + 32 * row, 400, 472 + 32 * row), 30) << row;
    KZTest::ExpectMatchesReference (open, "combo_box_open.png");
}

// The wheel as libinput gives it, in degrees (positive down): an open list
// steps a row per 15 degrees, parts of a notch add up, a long turn goes
// further and turning back drops what was left the other way.
TEST_F (ComboBoxWindowTest, TheWheelStepsAnOpenListARowPerFifteenDegrees)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    RCPtr<LComboBox> combo (root->GetRootControl()->FindChild ("combo"));
    ASSERT_NE (nullptr, combo.Get());
    for (int i = 0; i < 120; ++i)
        combo->AddItem (StringT::Format ("item %d", i));
    Settle();
    Tap (350.0, 420.0);
    ASSERT_TRUE (combo->IsDropDownOpen());
    RCPtr<LListBox> list = combo->GetListBox();
    ASSERT_EQ (0, list->GetTopIndex());
    // The highest top index leaves a full page of rows showing: the item count less the rows that
    // fit in the list.
    const int last = 120 - static_cast<int> (list->GetLayoutArea().height / 32);
    ASSERT_GT (last, 80) << "the list scrolls further than the turns below go before the last";
    // The position is a fraction of the 800 x 1280 page; (250, 500) lies over the open list.
    sim->InjectPointerMotion (250.0 / 800.0, 500.0 / 1280.0);

    // Each turn starts from the row and the remainder the one before left. After 14 degrees left
    // over at row 9, 1000 more make 1014, which is 67 whole rows and gives 76. The next 1000 would
    // pass the end and stops at last. The final -30 must then give two full rows back; a forward
    // remainder still counted would leave only one.
    const struct
    {
        double degrees;
        int top;
    } turns[] = { { 15.0, 1 }, { 5.0, 1 }, { 5.0, 1 }, { 5.0, 2 },   { 7.5, 2 },     { 7.5, 3 },  { 150.0, 13 },
                  { -1.0, 13 }, { -14.0, 12 }, { -45.0, 9 }, { 14.0, 9 },
                  { 1000.0, 76 }, { 1000.0, last }, { -30.0, last - 2 } };
    for (const auto& turn : turns)
    {
        sim->InjectWheel (turn.degrees);
        DispatchPending();
        EXPECT_EQ (turn.top, list->GetTopIndex()) << "after " << turn.degrees << " degrees";
    }
    EXPECT_TRUE (combo->IsDropDownOpen()) << "the wheel chooses nothing";
    // No text was set in this test, so -1, nothing selected, must survive all the turns.
    EXPECT_EQ (-1, combo->GetSelectedIndex());
}

} // namespace

} // namespace combo_box_window_test
