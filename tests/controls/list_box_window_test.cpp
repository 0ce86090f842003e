// A list box and a checked list box in the top-level window on the
// simulated display: the scanned-out frame shows the item texts, the
// selected rows, the check buttons of checked and unchecked items and the
// empty rows after the last item.
#include "SimulatedPageFixture.h"
#include "SolidSkinHelpers.h"
#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"

namespace list_box_window_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

const juce::uint32 kBack = 0xFF203040u;
const juce::uint32 kList = 0xFF606060u;
const juce::uint32 kRow = 0xFFF0F0F0u;
const juce::uint32 kSelected = 0xFF3060C0u;
const juce::uint32 kEmpty = 0xFFB0B0B0u;
const juce::uint32 kUnchecked = 0xFF909090u;
const juce::uint32 kChecked = 0xFF20A040u;

// A look filled with one part; with a text part, its text left-aligned
// and centred vertically, 6 pixels in from the left.
std::string SolidLook (const char* name, const char* textPart = nullptr)
{
    std::string look = std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
                       + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>";
    if (textPart != nullptr)
        look += std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"6\" TextRightRel=\"1\" TextRightAbs=\"-6\" "
                             "TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                             "TextVAlign=\"1\" TextForegroundPart=\"P")
                + textPart + "\"/>";
    return look + "</Look>";
}

// Rows: white with dark text, blue with white text when selected, grey when
// empty (disabled); check buttons grey, green when checked.
std::string PageSkin()
{
    std::string rowLooks, checkLooks;
    for (int i = 0; i < 14; ++i)
    {
        rowLooks += Entry (i == 6 ? "Empty" : (i >= 7 ? "Selected" : "Row"), i);
        checkLooks += Entry (i >= 7 ? "Checked" : "Unchecked", i);
    }
    const std::string wide = "XSizeToControl=\"Client\" XSizeRel=\"1\"";
    const std::string row = Control ("Framework.ListBoxItem", "templateItem", 0, 0, 0, 30, "RowLooks", 14, "", wide);
    const std::string checkedRow =
        Control ("Framework.CheckedListBoxItem", "templateItem", 0, 0, 0, 30, "RowLooks", 14,
                 Control ("Framework.Button", "checkBox", 250, 6, 18, 18, "CheckLooks", 14), wide);
    return "<R><Skins><Colorizers>" + Solid ("Back", kBack) + Solid ("List", kList) + Solid ("Row", kRow)
           + Solid ("Selected", kSelected) + Solid ("Empty", kEmpty) + Solid ("Unchecked", kUnchecked)
           + Solid ("Checked", kChecked) + Solid ("DarkText", 0xFF101010u) + Solid ("LightText", 0xFFFFFFFFu)
           + "</Colorizers><Parts>" + SolidPart ("Back") + SolidPart ("List") + SolidPart ("Row")
           + SolidPart ("Selected") + SolidPart ("Empty") + SolidPart ("Unchecked") + SolidPart ("Checked")
           + SolidPart ("DarkText") + SolidPart ("LightText") + "</Parts><Looks>" + SolidLook ("Back")
           + SolidLook ("List") + SolidLook ("Row", "DarkText") + SolidLook ("Selected", "LightText")
           + SolidLook ("Empty", "DarkText") + SolidLook ("Unchecked") + SolidLook ("Checked")
           + "</Looks><LookLists><LookList Name=\"PageLooks\" NumLooks=\"1\">" + Entry ("Back", 0)
           + "</LookList><LookList Name=\"ListLooks\" NumLooks=\"1\">" + Entry ("List", 0)
           + "</LookList><LookList Name=\"RowLooks\" NumLooks=\"14\">" + rowLooks
           + "</LookList><LookList Name=\"CheckLooks\" NumLooks=\"14\">" + checkLooks
           + "</LookList></LookLists><Skin Name=\"S\">"
           + "<SubControl Class=\"Framework.Panel\" Name=\"page\"><Skin Name=\"s\"/>"
             "<LookList Name=\"PageLooks\" NumLooks=\"1\"/>"
           + Control ("Framework.ListBox", "list", 50, 100, 300, 200, "ListLooks", 1, row)
           + Control ("Framework.CheckedListBox", "checked", 450, 100, 300, 200, "ListLooks", 1, checkedRow)
           + "</SubControl></Skin></Skins></R>";
}

class ListBoxWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        Open (PageSkin());
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        app.factory->RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        app.factory->RegisterClass (LCheckedListBox::kClassName, &ControlCreator<LCheckedListBox>);
        app.factory->RegisterClass (LCheckedListBoxItem::kClassName, &ControlCreator<LCheckedListBoxItem>);
    }
};

TEST_F (ListBoxWindowTest, ItemsSelectionAndChecksShowOnTheDisplay)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    RCPtr<LListBox> list (root->GetRootControl()->FindChild ("list"));
    RCPtr<LCheckedListBox> checked (root->GetRootControl()->FindChild ("checked"));
    ASSERT_NE (nullptr, list.Get());
    ASSERT_NE (nullptr, checked.Get());
    for (const char* text : { "Input gain", "Output level", "Headphones", "MIDI thru" })
    {
        list->AddItem (StringT (text));
        checked->AddItem (StringT (text));
    }
    Settle();
    // Tapping the second row selects it; tapping a check button checks it.
    Tap (120.0, 145.0);
    EXPECT_EQ (1, list->GetFocusIndex());
    Tap (709.0, 175.0);
    EXPECT_TRUE (checked->IsItemChecked (2));
    checked->SetItemChecked (0, true);
    Settle();

    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    // Row backgrounds away from the text, check buttons, the empty rows
    // after the last item (up to the partial seventh row) and the page.
    for (auto [x, y, argb] : { std::tuple { 345, 115, kRow }, { 345, 145, kSelected }, { 345, 175, kRow },
                               { 345, 235, kEmpty }, { 345, 295, kEmpty }, { 49, 200, kBack },
                               { 709, 115, kChecked }, { 709, 145, kUnchecked }, { 709, 175, kChecked },
                               { 709, 205, kUnchecked }, { 709, 235, kEmpty }, { 455, 175, kSelected }, { 455, 145, kRow } })
        EXPECT_EQ (argb, KZTest::PixelArgb (after, x, y)) << x << "," << y;
    KZTest::ExpectMatchesReference (after, "list_boxes_page.png");
}

} // namespace

} // namespace list_box_window_test
