// The menu bar in the top-level window on the simulated display: a tap on a
// menu drops its popup, a tap on a submenu entry opens the submenu at its
// right, and the scanned-out frame shows the bar, both popups, their texts,
// the hot-key column and the separator.
#include "SimulatedPageFixture.h"
#include "WindowSkinHelpers.h"
#include "Controls/Label.h"
#include "Controls/MainMenu.h"

namespace menu_window_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Opaque ARGB values that must equal the colours of the same names in PageSkin, since the test
// compares whole pixels with them.
const juce::uint32 kBack = 0xFF203040u;
const juce::uint32 kBar = 0xFFD0D0D0u;
const juce::uint32 kOpen = 0xFF3060C0u;
const juce::uint32 kRow = 0xFFFFFFFFu;
const juce::uint32 kLine = 0xFF909090u;

// The name gets a "P" in front, so "Bar" refers to part PBar. Offsets are added to the edges, so
// positive left and top values and negative right and bottom values shrink the part. The mark with
// 14, 16, -14, -16 leaves 8 x 8 pixels of the 36 x 40 check box.
std::string Client (const char* part, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    return std::string ("<ClientPart Name=\"P") + part + "\" OffsetLeft=\"" + std::to_string (left) + "\" OffsetTop=\""
           + std::to_string (top) + "\" OffsetRight=\"" + std::to_string (right) + "\" OffsetBottom=\""
           + std::to_string (bottom) + "\"/>";
}

// Text from left to right inset, aligned by hAlign (0 left, 1 right), centred vertically.
std::string Text (const char* ink, int left, int right, const char* hAlign = "0")
{
    // The minus sign before the right inset is part of the string, so callers pass a positive
    // number. In a 260 pixel row, insets of 40 and 110 leave the text from x 40 to x 150.
    return std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"") + std::to_string (left)
           + "\" TextRightRel=\"1\" TextRightAbs=\"-" + std::to_string (right) + "\" TextHAlign=\"" + hAlign
           + "\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" TextVAlign=\"0.5\" "
             "TextForegroundPart=\"P"
           + ink + "\"/>";
}

// An 800 x 48 grey bar whose menus (140 x 48, dark text, blue with white
// text while open) drop 260 pixel wide popups of 40 pixel rows: white rows
// with dark text from x 40, the hot-key text right-aligned in the last 100
// pixels, the selected row light blue, a separator a grey line.
std::string PageSkin()
{
    // The skin is put together from the inside out, because each control takes its children as
    // finished text: row, popup, menu, then bar. The hot-key label is 110 wide and anchored at the
    // right edge, so in a 260 pixel row it begins at 150, just where the item text ends.
    const std::string row = Control (
        LMenuListBoxItem::kClassName, "templateItem", 0, 0, 0, 40, "RowLooks", "XSizeToControl=\"Client\" XSizeRel=\"1\"",
        Control (LButton::kClassName, "checkBox", 0, 0, 36, 40, "CheckLooks")
            + Control (LLabel::kClassName, "hotKeyLabel", 0, 0, 110, 40, "HotKeyLooks",
                       "XPositionRel=\"1\" XPlacementAnchor=\"1\""));
    // The top of 48 equals the height of a menu title, which places the popup directly under the
    // bar.
    const std::string popup = Control (LPopupMenu::kClassName, "popupMenu", 0, 48, 260, 40, "PopupLooks", "", row);
    // The template menu starts at x 10 and is 140 wide, so the first title covers 10 to 150 and
    // the second 150 to 290. The test takes its tap and ink areas from these numbers.
    const std::string bar = Control (LMainMenu::kClassName, "bar", 0, 0, 800, 48, "BarLooks", "",
                                     Control (LComboMenu::kClassName, "templateMenu", 10, 0, 140, 48, "MenuLooks", "", popup));
    // The entries of a look list name inclusive index ranges that together fill the stated count
    // without a gap: RowLooks has 0-5, 6, 7-12 and 13, which makes 14. The separator line has 19
    // pixels cut from the top and the bottom of a 40 pixel row, so 2 remain, and a probe at the
    // middle of the row hits them.
    return "<R><Skins><Colorizers>" + Colour ("Back", "0xFF203040") + Colour ("Bar", "0xFFD0D0D0")
           + Colour ("Open", "0xFF3060C0") + Colour ("Row", "0xFFFFFFFF") + Colour ("Ink", "0xFF101010")
           + Colour ("White", "0xFFFFFFFF") + Colour ("Hot", "0xFFDDE8F8") + Colour ("Line", "0xFF909090")
           + "</Colorizers><Parts>" + SolidPart ("Back") + SolidPart ("Bar") + SolidPart ("Open") + SolidPart ("Row")
           + SolidPart ("Ink") + SolidPart ("White") + SolidPart ("Hot") + SolidPart ("Line")
           + "</Parts><Looks>" + Look ("Page", Client ("Back")) + Look ("Bar", Client ("Bar"))
           + Look ("Menu", Client ("Bar") + Text ("Ink", 16, 16)) + Look ("MenuOpen", Client ("Open") + Text ("White", 16, 16))
           + Look ("Popup", Client ("Line")) + Look ("Row", Client ("Row") + Text ("Ink", 40, 110))
           + Look ("RowHot", Client ("Hot") + Text ("Ink", 40, 110))
           + Look ("RowOff", Client ("Row") + Text ("Line", 40, 110))
           + Look ("Separator", Client ("Row") + "<NonClientParts><NonClientPart Name=\"PLine\" OffsetLeft=\"8\" "
                                                "OffsetRight=\"-8\" OffsetTop=\"19\" OffsetBottom=\"-19\"/></NonClientParts>")
           + Look ("Clear", "") + Look ("Mark", Client ("Ink", 14, 16, -14, -16))
           + Look ("HotKey", Text ("Ink", 0, 12, "1"))
           + "</Looks><LookLists>" + LookList ("PageLooks", 1, Entries ("Page", 0, 0))
           + LookList ("BarLooks", 1, Entries ("Bar", 0, 0))
           + LookList ("MenuLooks", 4, Entries ("Menu", 0, 1) + Entries ("MenuOpen", 2, 2) + Entries ("Menu", 3, 3))
           + LookList ("PopupLooks", 1, Entries ("Popup", 0, 0))
           + LookList ("RowLooks", 14,
                       Entries ("Row", 0, 5) + Entries ("RowOff", 6, 6) + Entries ("RowHot", 7, 12)
                           + Entries ("Separator", 13, 13))
           + LookList ("CheckLooks", 9, Entries ("Clear", 0, 6) + Entries ("Mark", 7, 8))
           + LookList ("HotKeyLooks", 1, Entries ("HotKey", 0, 0))
           + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"20\">"
           + Control ("Framework.Panel", "page", 0, 0, 800, 1280, "PageLooks", "", bar) + "</Skin></Skins></R>";
}

class MenuWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        // The page is opened and the classes are registered before a test calls LoadControl. The
        // names are the same constants that PageSkin writes into the skin, so a new control class
        // used there needs its line here too.
        Open (PageSkin());
        app.factory->RegisterClass (LMainMenu::kClassName, &ControlCreator<LMainMenu>);
        app.factory->RegisterClass (LComboMenu::kClassName, &ControlCreator<LComboMenu>);
        app.factory->RegisterClass (LPopupMenu::kClassName, &ControlCreator<LPopupMenu>);
        app.factory->RegisterClass (LMenuListBoxItem::kClassName, &ControlCreator<LMenuListBoxItem>);
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
    }
};

TEST_F (MenuWindowTest, AnOpenMenuWithItsSubmenu)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    RCPtr<LMainMenu> bar (root->GetRootControl()->FindChild ("bar"));
    ASSERT_NE (nullptr, bar.Get());

    // The order of the calls fixes the rows: Open 0, Save 1, Autosave 2 and checked, separator 3,
    // Recent 4. The later tap and the pixel checks rely on it.
    RCPtr<LMenuDescriptor> file = LMenuDescriptor::Create();
    file->AppendItem ("Open", "NID_CMD_OPEN", true, false);
    file->AppendItem ("Save", "NID_CMD_SAVE", true, false);
    file->GetItem (1)->HotKeyText = "Ctrl+S";
    file->AppendItem ("Autosave", "NID_CMD_AUTOSAVE", true, true);
    file->InsertSeparator (3);
    // The item becomes a submenu through the items appended to it, and it carries no command of
    // its own.
    RCPtr<LMenuItemDescriptor> recent (new LMenuItemDescriptor ("Recent", "", true, false, false));
    recent->AppendItem ("Take 1", "NID_CMD_TAKE1", true, false);
    recent->AppendItem ("Take 2", "NID_CMD_TAKE2", true, false);
    file->InsertItemDescriptor (4, recent);
    RCPtr<LMenuDescriptor> edit = LMenuDescriptor::Create();
    edit->AppendItem ("Undo", "NID_CMD_UNDO", true, false);
    ASSERT_EQ (0, bar->InsertMenu ("", "File", "File", file));
    ASSERT_EQ (1, bar->InsertMenu ("", "Edit", "Edit", edit));
    // The window has to settle before the frame is taken, or the picture may not show the new
    // menus yet.
    Settle();

    const juce::Image closed = Front();
    ASSERT_TRUE (closed.isValid());
    // x 400 lies to the right of both titles, which end at 290, so this is bare bar.
    EXPECT_EQ (kBar, KZTest::PixelArgb (closed, 400, 24));
    // This point lies where the File popup will drop, below the bar and between x 10 and x 270.
    EXPECT_EQ (kBack, KZTest::PixelArgb (closed, 100, 100)) << "no menu open yet";
    EXPECT_GT (InkIn (closed, 10, 0, 150, 48), 30) << "the bar shows the titles";
    EXPECT_GT (InkIn (closed, 150, 0, 290, 48), 30);

    // Inside the File title, which covers 10 to 150 across and 0 to 48 down.
    Tap (60.0, 24.0);
    RCPtr<LComboMenu> fileMenu = bar->GetMenuAt (0);
    // The popup and its rows are used from here on, so the test ends if the tap did not open it.
    ASSERT_TRUE (fileMenu->IsDropDownOpen());
    RCPtr<LPopupMenu> popup = fileMenu->GetPopupMenu();
    ASSERT_EQ (5, popup->GetItemCount());
    // The row rectangle is relative to the popup's content, so the content origin is added to get
    // a window point. The 20 added to y is half a row.
    const RectT<double> recentRow = popup->GetItemRect (4);
    const PointT<double> origin = popup->GetContentOrigin();
    Tap (origin.x + 60.0, origin.y + recentRow.y + 20.0);
    RCPtr<LPopupMenu> submenu = popup->GetOpenSubmenu();
    ASSERT_NE (nullptr, submenu.Get());
    ASSERT_TRUE (submenu->IsShowing());
    Settle();

    const juce::Image open = Front();
    ASSERT_TRUE (open.isValid());
    const int left = static_cast<int> (popup->GetScreenRect().x);
    const int top = static_cast<int> (popup->GetScreenRect().y);
    const int subLeft = static_cast<int> (submenu->GetScreenRect().x);
    const int subTop = static_cast<int> (submenu->GetScreenRect().y);
    // The popup lines up with the left edge of its title at x 10 and starts at the bar's lower
    // edge.
    EXPECT_EQ (10, left);
    EXPECT_EQ (48, top);
    // Four rows of 40 stand above Recent, so the submenu begins at 48 + 160 = 208.
    EXPECT_EQ (top + 4 * 40, subTop) << "the submenu starts at its row";
    // The popup is 260 wide, so this bound allows the submenu to overlap it by up to 60 pixels.
    EXPECT_GE (subLeft, left + 200) << "and at the popup's right";
    // The points avoid the texts: the File text starts at 26, so x 20 shows only the blue, and x 5
    // in a row is left of both the check mark and the text. The row of the open submenu must have
    // the selected colour, and the submenu's second row, 60 pixels down, must be plain white.
    for (auto [x, y, argb] : { std::tuple { 20, 24, kOpen }, { 400, 24, kBar }, { left + 5, top + 20, kRow },
                               { left + 20, top + 3 * 40 + 20, kLine }, { left + 5, top + 4 * 40 + 5, 0xFFDDE8F8u },
                               { subLeft + 5, subTop + 60, kRow }, { 700, 600, kBack } })
        EXPECT_EQ (argb, KZTest::PixelArgb (open, x, y)) << x << "," << y;
    // The blue behind the title has a brightness of about 0.75 and the grey bar about 0.82, so
    // above 0.95 only the white letters count.
    int white = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 10; x < 150; ++x)
            white += open.getPixelAt (x, y).getBrightness() > 0.95f ? 1 : 0;
    EXPECT_GT (white, 30) << "the open title in white on blue";
    // Row 3 is left out because the separator has no text. The area from 40 to 150 leaves out the
    // check mark and the hot-key column.
    for (int row : { 0, 1, 2, 4 })
        EXPECT_GT (InkIn (open, left + 40, top + 40 * row, left + 150, top + 40 * row + 40), 20) << "row " << row;
    EXPECT_GT (InkIn (open, subLeft + 40, subTop, subLeft + 150, subTop + 80), 40) << "the submenu's rows";
    // The comparison with the stored picture covers what the points above do not touch, such as
    // the check mark of Autosave and the Ctrl+S text.
    KZTest::ExpectMatchesReference (open, "menu_bar_open.png");
}

} // namespace

} // namespace menu_window_test
