// A tree view with an expanded branch and a two-column table sorted by its
// second column, in the top-level window on the simulated display: the
// scanned-out frame shows the indented rows with their expanders, the
// header row and the rows in the sorted order with the selected row. A tree
// whose rows are wider than its room keeps each depth's indent to the pixel.
#include "SimulatedPageFixture.h"
#include "SolidSkinHelpers.h"
#include "Controls/Button.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/Panel.h"
#include "Controls/ScrollBar.h"
#include "Controls/TreeView.h"

namespace tree_and_table_window_test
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
const juce::uint32 kCollapsed = 0xFF909090u;
const juce::uint32 kExpanded = 0xFF20A040u;
const juce::uint32 kLeaf = 0xFFD8D8D8u;
const juce::uint32 kHeader = 0xFF404850u;

constexpr int kExpander = 18;
// "indentedTree": 300 pixels with a vertical bar of 11 (the rows' room 289
// wide), its rows as wide as their content and indented by a 16-pixel
// expander per depth; hidden until a test shows it.
constexpr int kIndent = 16;
constexpr int kBar = 11;
constexpr int kIndentedTop = 400;

// A look filled with one part; with a text part, its text left-aligned and
// centred vertically, `inset` pixels in from the left.
std::string SolidLook (const char* name, const char* fill, const char* textPart = nullptr, int inset = 6)
{
    std::string look = std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + fill
                       + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>";
    if (textPart != nullptr)
        look += "<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"" + std::to_string (inset)
                + "\" TextRightRel=\"1\" TextRightAbs=\"-6\" TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" "
                  "TextBottomRel=\"1\" TextBottomAbs=\"0\" TextVAlign=\"1\" TextForegroundPart=\"P"
                + textPart + "\"/>";
    return look + "</Look>";
}

std::string LookList (const char* name, int count, const std::string& entries)
{
    return std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (count) + "\">" + entries
           + "</LookList>";
}

// Rows white with dark text, blue with white text when selected, grey when
// empty; tree rows leave room for the expander, which is green when
// expanded, grey when collapsed and pale without children (disabled).
std::string PageSkin()
{
    std::string rowLooks, treeRowLooks, expanderLooks, headerLooks;
    for (int i = 0; i < 14; ++i)
    {
        rowLooks += Entry (i == 6 ? "Empty" : (i >= 7 ? "Selected" : "Row"), i);
        treeRowLooks += Entry (i == 6 ? "Empty" : (i >= 7 ? "TreeSelected" : "TreeRow"), i);
        expanderLooks += Entry (i == 6 || i == 13 ? "Leaf" : (i >= 7 ? "Expanded" : "Collapsed"), i);
        headerLooks += Entry ("Header", i);
    }
    const std::string wide = "XSizeToControl=\"Client\" XSizeRel=\"1\"";
    const std::string row = Control ("Framework.ListBoxItem", "templateItem", 0, 0, 0, 30, "RowLooks", 14, "", wide);
    const std::string treeRow
        = Control ("Framework.TreeViewItem", "templateItem", 0, 0, 0, 30, "TreeRowLooks", 14,
                   Control ("Framework.Button", "checkBox", 0, 6, kExpander, 18, "ExpanderLooks", 14), wide);
    const std::string indentedRow
        = Control ("Framework.TreeViewItem", "templateItem", 0, 0, 300, 30, "TreeRowLooks", 14,
                   Control ("Framework.Button", "checkBox", 0, 6, kIndent, 18, "ExpanderLooks", 14));
    const std::string bar
        = Control ("Framework.ScrollBar", "vBar", 300 - kBar, 0, kBar, 200, "HeaderLooks", 14,
                   Control ("Framework.Button", "dec", 0, 0, kBar, 20, "HeaderLooks", 14)
                       + Control ("Framework.ScrollChannel", "channel", 0, 20, kBar, 160, "ListLooks", 1,
                                  Control ("Framework.Button", "thumb", 0, 0, kBar, 30, "HeaderLooks", 14))
                       + Control ("Framework.Button", "inc", 0, 180, kBar, 20, "HeaderLooks", 14),
                   "XIsDocked=\"True\" YIsDocked=\"True\"");
    std::string table;
    for (int c = 1; c <= 2; ++c)
        table += Control ("Framework.Button", "buttonColumnHeader" + std::to_string (c), (c - 1) * 150, 0, 150, 30,
                          "HeaderLooks", 14);
    for (int c = 1; c <= 2; ++c)
        table += Control ("Framework.listboxNoScroll", "listboxNoScroll" + std::to_string (c), (c - 1) * 150, 30, 150,
                          200, "ListLooks", 1, row);
    return "<R><Skins><Colorizers>" + Solid ("Back", kBack) + Solid ("List", kList) + Solid ("Row", kRow)
           + Solid ("Selected", kSelected) + Solid ("Empty", kEmpty) + Solid ("Collapsed", kCollapsed)
           + Solid ("Expanded", kExpanded) + Solid ("Leaf", kLeaf) + Solid ("Header", kHeader)
           + Solid ("DarkText", 0xFF101010u) + Solid ("LightText", 0xFFFFFFFFu) + "</Colorizers><Parts>"
           + SolidPart ("Back") + SolidPart ("List") + SolidPart ("Row") + SolidPart ("Selected") + SolidPart ("Empty")
           + SolidPart ("Collapsed") + SolidPart ("Expanded") + SolidPart ("Leaf") + SolidPart ("Header")
           + SolidPart ("DarkText") + SolidPart ("LightText") + "</Parts><Looks>" + SolidLook ("Back", "Back")
           + SolidLook ("List", "List") + SolidLook ("Row", "Row", "DarkText")
           + SolidLook ("Selected", "Selected", "LightText") + SolidLook ("Empty", "Empty", "DarkText")
           + SolidLook ("TreeRow", "Row", "DarkText", kExpander + 8)
           + SolidLook ("TreeSelected", "Selected", "LightText", kExpander + 8) + SolidLook ("Collapsed", "Collapsed")
           + SolidLook ("Expanded", "Expanded") + SolidLook ("Leaf", "Leaf")
           + SolidLook ("Header", "Header", "LightText") + "</Looks><LookLists>"
           + LookList ("PageLooks", 1, Entry ("Back", 0)) + LookList ("ListLooks", 1, Entry ("List", 0))
           + LookList ("RowLooks", 14, rowLooks) + LookList ("TreeRowLooks", 14, treeRowLooks)
           + LookList ("ExpanderLooks", 14, expanderLooks) + LookList ("HeaderLooks", 14, headerLooks)
           + "</LookLists><Skin Name=\"S\">"
           + "<SubControl Class=\"Framework.Panel\" Name=\"page\"><Skin Name=\"s\"/>"
             "<LookList Name=\"PageLooks\" NumLooks=\"1\"/>"
           + Control ("Framework.TreeView", "tree", 50, 100, 300, 200, "ListLooks", 1, treeRow)
           + Control ("Framework.listbox2ColumnSortable", "table", 450, 100, 300, 230, "ListLooks", 1, table)
           + Control ("Framework.TreeView", "indentedTree", 50, kIndentedTop, 300, 200, "ListLooks", 1,
                      bar + indentedRow, "IsVisible=\"False\"")
           + "</SubControl></Skin></Skins></R>";
}

class TreeAndTableWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        Open (PageSkin());
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LListBox::kNoScrollClassName, &ControlCreator<LListBox>);
        app.factory->RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        app.factory->RegisterClass (LTreeView::kClassName, &ControlCreator<LTreeView>);
        app.factory->RegisterClass (LTreeViewItem::kClassName, &ControlCreator<LTreeViewItem>);
        app.factory->RegisterClass (LMultiColumnListBox::kClassName, &ControlCreator<LMultiColumnListBox>);
        app.factory->RegisterClass (LScrollbar::kClassName, &ControlCreator<LScrollbar>);
        app.factory->RegisterClass ("Framework.ScrollChannel", &ControlCreator<LPanel>);
    }
};

TEST_F (TreeAndTableWindowTest, ExpandedTreeAndSortedTableShowOnTheDisplay)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    RCPtr<LTreeView> tree (root->GetRootControl()->FindChild ("tree"));
    RCPtr<LMultiColumnListBox> table (root->GetRootControl()->FindChild ("table"));
    ASSERT_NE (nullptr, tree.Get());
    ASSERT_NE (nullptr, table.Get());

    // Inputs { Mic 1, Mic 2 { Phantom power } }, Outputs { Main }.
    for (const char* text : { "Inputs", "Outputs", "Mic 1", "Mic 2", "Main", "Phantom power" })
        tree->AddItem (StringT (text));
    tree->SetItemParent (2, 0);
    tree->SetItemParent (3, 0);
    tree->SetItemParent (tree->FindItemByText (StringT ("Main"), true), tree->FindItemByText (StringT ("Outputs"), true));
    tree->SetItemParent (tree->FindItemByText (StringT ("Phantom power"), true),
                         tree->FindItemByText (StringT ("Mic 2"), true));
    tree->SetItemExpanded (tree->FindItemByText (StringT ("Outputs"), true), false);
    tree->SetItemExpanded (0, false);

    RCPtr<LButton> (table->FindChild ("buttonColumnHeader1"))->SetText (StringT ("Channel"));
    RCPtr<LButton> (table->FindChild ("buttonColumnHeader2"))->SetText (StringT ("Level"));
    for (auto [name, level] : { std::pair { "Mic 1", "-12" }, { "Mic 2", "-3" }, { "Line", "-20" }, { "USB", "-6" } })
        table->InsertRowTexts (table->GetRowCount(), { StringT (name), StringT (level) });
    Settle();

    // Tapping the expander of "Inputs" opens it; "Mic 2" stays open below it.
    Tap (50 + kExpander / 2, 115.0);
    ASSERT_TRUE (tree->IsItemExpanded (0));
    // Tapping the "Level" header sorts by the texts of that column; tapping
    // the third row selects it in both columns.
    Tap (450 + 225, 115.0);
    ASSERT_EQ ("-12", std::string (table->GetItemText (1, 0).GetCString()));
    ASSERT_EQ ("Line", std::string (table->GetItemText (0, 1).GetCString()));
    Tap (450 + 75, 100 + 30 + 60 + 15);
    ASSERT_TRUE (table->IsRowSelected (2));
    Settle();

    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    for (auto [x, y, argb] :
         { std::tuple { 59, 115, kExpanded }, { 340, 115, kSelected }, { 59, 145, kList }, { 77, 145, kLeaf },
           { 340, 145, kRow }, { 77, 175, kExpanded }, { 95, 205, kLeaf }, { 340, 205, kRow }, { 59, 235, kCollapsed },
           { 340, 295, kEmpty }, { 49, 200, kBack }, { 460, 105, kHeader }, { 740, 105, kHeader },
           { 590, 205, kSelected }, { 740, 205, kSelected }, { 590, 175, kRow }, { 740, 235, kRow },
           { 740, 285, kEmpty } })
        EXPECT_EQ (argb, KZTest::PixelArgb (after, x, y)) << x << "," << y;
    KZTest::ExpectMatchesReference (after, "tree_and_table_page.png");
}

// Rows of an odd width, centred in the list, sit half a pixel off the grid
// and partly left of it: each depth still moves its row by exactly one
// expander's width on the screen. The window point where the row's own
// colour starts after its expander tells where the row is.
TEST_F (TreeAndTableWindowTest, EachDepthIndentsItsRowByOneExpanderToThePixel)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    RCPtr<LTreeView> tree (root->GetRootControl()->FindChild ("indentedTree"));
    ASSERT_NE (nullptr, tree.Get());
    tree->SetVisible (true);
    // A, A1 under it, A1a under A1; enough items below for the vertical bar.
    for (const char* text : { "A", "A1", "A1a", "B", "C", "D", "E", "F", "G", "H" })
        tree->AddItem (StringT (text));
    tree->SetItemParent (1, 0);
    tree->SetItemParent (2, 1);
    for (int width : { 310, 311, 333 })
    {
        SCOPED_TRACE ("rows " + std::to_string (width) + " wide");
        tree->SetContentWidth (width);
        Settle();
        ASSERT_TRUE (tree->IsVerticalBarShowing());
        const juce::Image frame = Front();
        ASSERT_TRUE (frame.isValid());
        std::vector<int> starts, xs;
        for (int depth = 0; depth < 3; ++depth)
        {
            const RCPtr<LTreeViewItem> row = tree->GetTreeRow (tree->GetRowOfItem (depth));
            ASSERT_NE (nullptr, row.Get());
            xs.push_back (static_cast<int> (row->GetRect().x));
            const int y = kIndentedTop + depth * 30 + 15;
            int x = 50;
            while (x < 350 && KZTest::PixelArgb (frame, x, y) != kRow)
                ++x;
            starts.push_back (x);
        }
        EXPECT_LT (xs[0], 0) << "the rows reach left of the list";
        EXPECT_EQ ((std::vector<int> { xs[0], xs[0] + kIndent, xs[0] + 2 * kIndent }), xs);
        EXPECT_EQ ((std::vector<int> { starts[0], starts[0] + kIndent, starts[0] + 2 * kIndent }), starts);
        EXPECT_EQ (50 + xs[0] + kIndent, starts[0]) << "the depth-0 expander ends where its row says";
    }
}

} // namespace

} // namespace tree_and_table_window_test
