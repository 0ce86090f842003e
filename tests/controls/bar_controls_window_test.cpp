// Splitters, a status bar and a tool tip in the top-level window on the
// simulated display: both splitters dragged by a finger on the touch panel,
// a status text shown at once, a tool tip shown beside the pointer; the
// scanned-out frame is compared with a reference picture.
#include "SimulatedPageFixture.h"
#include "Controls/Label.h"
#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "Controls/ToolTip.h"

namespace bar_controls_window_test
{

using namespace KZ;

namespace
{

// The skin text and the expected pixels both use these constants, so the two cannot drift apart.
// Every value has the alpha byte 0xFF and differs from the others, so one compared pixel tells
// which control was painted there.
const juce::uint32 kBack = 0xFF203040u, kLeft = 0xFF305878u, kRight = 0xFF587830u, kBar = 0xFFA0A0A0u,
                   kBarHot = 0xFFE0C020u, kStatus = 0xFF101820u, kTip = 0xFFFFF0C0u;

// Writes a colour as the skin's hexadecimal text. The cast makes an opaque colour a negative int,
// whose bits are printed as they stand, so 0xFF203040 becomes "0xFF203040". Upper-casing comes
// before the prefix is added, which keeps the "x" small. Nothing is padded with zeros; the alpha
// of 0xFF gives the eight digits.
std::string Hex (juce::uint32 argb)
{
    return "0x" + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString();
}

// Stores the colour under "C" plus the name, which is the spelling PartOf refers to.
std::string Colour (const char* name, juce::uint32 argb)
{
    return std::string ("<Colorizer Name=\"C") + name + "\" ColorType=\"Color\" Color=\"" + Hex (argb) + "\"/>";
}

// A one-pixel part stretched to whatever size it is drawn at. It needs a colour of the same name
// from the function above, and LookOf in turn needs the part as "P" plus the name.
std::string PartOf (const char* name)
{
    return std::string ("<Part Name=\"P") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C"
           + name + "\"/>";
}

// A one-colour look; with ink, text centred vertically from 12 pixels in.
std::string LookOf (const char* name, const char* ink = nullptr)
{
    // Stays empty without ink, so the look then has no text properties at all. The ink is a part
    // name without its "P", and that part must exist in the skin.
    std::string text;
    if (ink != nullptr)
        text = std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"12\" TextRightRel=\"1\" TextRightAbs=\"-12\" "
                            "TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                            "TextVAlign=\"0.5\" TextForegroundPart=\"P")
               + ink + "\"/>";
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>" + text + "</Look>";
}

// The count and the indexes both come from the vector, so NumLooks agrees with the entries; they
// run from 0 without gaps.
std::string List (const char* name, const std::vector<const char*>& looks)
{
    std::string text = std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (looks.size()) + "\">";
    for (std::size_t i = 0; i < looks.size(); ++i)
        text += std::string ("<Look Name=\"") + looks[i] + "\" Index=\"" + std::to_string (i) + "\"/>";
    return text + "</LookList>";
}

// Unlike the shared Control helper, this one takes the whole geometry as attribute text, because
// the page also needs positions relative to other controls. The text is inserted unescaped, and
// the children follow the Skin element.
std::string Sub (const std::string& className, const char* name, const char* looks, const std::string& attributes,
                 const std::string& inner = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" " + attributes + "><Skin Name=\"s\" LookList=\""
           + looks + "\"/>" + inner + "</SubControl>";
}

// Left | right split by a vertical bar at x 300 (8 wide), 100 .. 700 high;
// below, upper / lower split by a horizontal bar at y 920; the status bar
// along the bottom (1236 .. 1280); the tool tip 300 x 36.
std::string PageSkin()
{
    // Seven looks, with the hot colour at indexes 1, 2, 4 and 5. After both drags the test expects
    // the bar moved last in the hot colour and the other one in the plain colour.
    const std::vector<const char*> bar = { "Bar", "BarHot", "BarHot", "Bar", "BarHot", "BarHot", "Bar" };
    // Geometry shared by the controls of the upper band and, below it, by those of the lower ones.
    // Both strings end in a space because further attributes are appended directly.
    const std::string top = "YPositionAbs=\"100\" YSizeAbs=\"600\" ";
    const std::string lower = "XPositionAbs=\"0\" XSizeAbs=\"800\" ";
    // Each control placed against a neighbour has a higher LayoutOrder than that neighbour, whose
    // edge must be known first: left ends at 300, the bar takes 300 to 307 and right starts at
    // 308. The lower panel reaches past y 1236, where the status bar is expected to show over it.
    // The tool tip stands beside the page, not in it, since it is fetched by name when a tip is
    // shown.
    return "<R><Skins><Colorizers>" + Colour ("Back", kBack) + Colour ("Left", kLeft) + Colour ("Right", kRight)
           + Colour ("Bar", kBar) + Colour ("BarHot", kBarHot) + Colour ("Status", kStatus) + Colour ("Tip", kTip)
           + Colour ("White", 0xFFFFFFFFu) + Colour ("Ink", 0xFF101010u) + "</Colorizers><Parts>" + PartOf ("Back")
           + PartOf ("Left") + PartOf ("Right") + PartOf ("Bar") + PartOf ("BarHot") + PartOf ("Status")
           + PartOf ("Tip") + PartOf ("White") + PartOf ("Ink") + "</Parts><Looks>" + LookOf ("Back") + LookOf ("Left")
           + LookOf ("Right") + LookOf ("Bar") + LookOf ("BarHot") + LookOf ("Status", "White") + LookOf ("Tip", "Ink")
           + "</Looks><LookLists>" + List ("BackLooks", { "Back" }) + List ("LeftLooks", { "Left" })
           + List ("RightLooks", { "Right" }) + List ("BarLooks", bar) + List ("StatusLooks", { "Status" })
           + List ("TipLooks", { "Tip" })
           + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"22\">"
           + Sub ("Framework.Panel", "page", "BackLooks", "",
                  Sub ("Framework.Panel", "left", "LeftLooks",
                       top + "XPositionAbs=\"0\" XSizeAbs=\"300\" XMinSizeAbs=\"100\" LayoutOrder=\"0\"")
                      + Sub (LSplitterV::kClassName, "split", "BarLooks",
                             top + "XPositionToControl=\"left\" XPositionRel=\"1\" XPositionAbs=\"0\" XSizeAbs=\"8\" "
                                   "LayoutOrder=\"1\"")
                      + Sub ("Framework.Panel", "right", "RightLooks",
                             top + "XPositionToControl=\"split\" XPositionRel=\"1\" XPositionAbs=\"0\" "
                                   "XSizeToControl=\"Parent\" XSizeRel=\"1\" XSizeAbs=\"0\" XMinSizeAbs=\"150\" "
                                   "LayoutOrder=\"2\"")
                      + Sub ("Framework.Panel", "upper", "RightLooks",
                             lower + "YPositionAbs=\"720\" YSizeAbs=\"200\" YMinSizeAbs=\"60\" LayoutOrder=\"3\"")
                      + Sub (LSplitterH::kClassName, "splitH", "BarLooks",
                             lower + "YPositionToControl=\"upper\" YPositionRel=\"1\" YPositionAbs=\"0\" "
                                     "YSizeAbs=\"8\" LayoutOrder=\"4\"")
                      + Sub ("Framework.Panel", "lower", "LeftLooks",
                             lower + "YPositionToControl=\"splitH\" YPositionRel=\"1\" YPositionAbs=\"0\" "
                                     "YSizeAbs=\"1216\" YMinSizeAbs=\"100\" LayoutOrder=\"5\"")
                      + Sub (LStatusBar::kClassName, "status", "StatusLooks",
                             lower + "YPositionAbs=\"1236\" YSizeAbs=\"44\" LayoutOrder=\"6\"",
                             Sub (LLabel::kClassName, "label1", "StatusLooks",
                                  "XPositionAbs=\"0\" XSizeAbs=\"800\" YPositionAbs=\"0\" YSizeAbs=\"44\"")))
           + Sub (LToolTip::kClassName, "toolTip", "TipLooks",
                  "XPositionAbs=\"0\" YPositionAbs=\"0\" XSizeAbs=\"320\" YSizeAbs=\"36\" ClipToParent=\"False\"")
           + "</Skin></Skins></R>";
}

// The locale 9 is the one SetUp passes to LoadStrings. The tool tip text belongs to the right
// panel, which is the control the test asks to show its tip.
const char* const kStrings = "<S><StringTable ID=\"Framework.StatusBar|label1\"><String ID=\"LABEL\">"
                             "<Locale LCID=\"9\">Ready</Locale></String></StringTable>"
                             "<StringTable ID=\"Framework.Panel|right\"><String ID=\"TOOLTIP\">"
                             "<Locale LCID=\"9\">Drag a bar to resize</Locale></String></StringTable></S>";

// The fake application with real cursors: the window shows the bars' own.
struct CursorServices : KZTest::FakeApplicationServices
{
    // Picks one of three slots by name, and any name other than the two resize cursors gets the
    // normal one. The returned handle is a plain pointer; the slot keeps the ownership.
    CursorHandle LoadCursor (const StringT& name) override
    {
        const std::string text = name.GetCString();
        std::unique_ptr<juce::MouseCursor>& cursor = text == "UI_CURSOR_SIZE_WE"   ? leftRight
                                                     : text == "UI_CURSOR_SIZE_NS" ? upDown
                                                                                   : normal;
        // Filled on the first request and reused afterwards, so equal names give equal handles.
        // The slot is a reference, so its address tells which cursor shape to make.
        if (cursor == nullptr)
            cursor = std::make_unique<juce::MouseCursor> (&cursor == &leftRight ? juce::MouseCursor::LeftRightResizeCursor
                                                          : &cursor == &upDown  ? juce::MouseCursor::UpDownResizeCursor
                                                                                : juce::MouseCursor::NormalCursor);
        return cursor.get();
    }
    // These own the cursors whose plain pointers were handed out, so they must outlast whatever
    // still uses a handle.
    std::unique_ptr<juce::MouseCursor> leftRight, upDown, normal;
};

class BarControlsWindowTest : public KZTest::SimulatedPageTest
{
protected:
    // Takes the page down in order: first the root control is detached while the window still
    // exists, then the base fixture ends, and the cursors go last. The null checks cover a test
    // whose set-up stopped before there was a window.
    void TearDown() override
    {
        // Before JUCE goes.
        if (window != nullptr && window->GetRootWindow() != nullptr)
            window->GetRootWindow()->SetRootControl (nullptr);
        KZTest::SimulatedPageTest::TearDown();
        // Reset by hand instead of being left to the member destructors, which would run later
        // than this function.
        services.leftRight.reset();
        services.upDown.reset();
        services.normal.reset();
    }

    void SetUp() override
    {
        // One factory serves both objects, so the classes and strings put into the application's
        // factory are also found through these services.
        services.factory = app.factory;
        // The captured error output is dropped, which keeps anything reported while loading the
        // strings out of the test log.
        KZTest::CapturedStderrOf ([&] { KZTest::LoadStrings (*app.factory, kStrings, "<F/>", 9); });
        // The skin names these classes, so they are registered before the page is opened and its
        // controls are loaded.
        app.factory->RegisterClass (LSplitterV::kClassName, &ControlCreator<LSplitterV>);
        app.factory->RegisterClass (LSplitterH::kClassName, &ControlCreator<LSplitterH>);
        app.factory->RegisterClass (LStatusBar::kClassName, &ControlCreator<LStatusBar>);
        app.factory->RegisterClass (LToolTip::kClassName, &ControlCreator<LToolTip>);
        app.factory->RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
        Open (PageSkin());
    }

    // A finger pressed at one point, moved to another in steps, lifted.
    void Swipe (double x0, double y0, double x1, double y1)
    {
        // Touch positions are fractions of the 800 x 1280 panel. Pending events are dispatched
        // after every injection, so the press, each move and the lift are handled one by one. A
        // swipe from x 304 to 424 passes 334, 364 and 394 before it ends at 424; the lift carries
        // no position of its own.
        sim->InjectTouch (KZ::Sim::SimTouch::down, 0, x0 / 800.0, y0 / 1280.0);
        DispatchPending();
        for (int step = 1; step <= 4; ++step)
        {
            const double t = step / 4.0;
            sim->InjectTouch (KZ::Sim::SimTouch::move, 0, (x0 + (x1 - x0) * t) / 800.0, (y0 + (y1 - y0) * t) / 1280.0);
            DispatchPending();
        }
        sim->InjectTouch (KZ::Sim::SimTouch::up, 0);
        DispatchPending();
        Settle();
    }

    CursorServices services;
};

TEST_F (BarControlsWindowTest, DraggedSplittersStatusTextAndToolTipOnTheDisplay)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    // Nothing can be looked up in the window before this has created the page and the layout has
    // settled.
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    Settle();
    RCPtr<LControl> page = root->GetRootControl();
    ASSERT_NE (nullptr, page.Get());
    RCPtr<LSplitterBase> split (page->FindChild ("split"));
    RCPtr<LSplitterBase> splitH (page->FindChild ("splitH"));
    RCPtr<LStatusBar> status (page->FindChild ("status"));
    RCPtr<LControl> right = page->FindChild ("right");
    ASSERT_TRUE (split != nullptr && splitH != nullptr && status != nullptr && right != nullptr);

    const juce::Image before = Front();
    ASSERT_TRUE (before.isValid());
    // The three points lie on the edges of the bar: 299 is the last column of the left panel, 300
    // the first of the bar and 308 the first after it.
    EXPECT_EQ (kLeft, KZTest::PixelArgb (before, 299, 400));
    EXPECT_EQ (kBar, KZTest::PixelArgb (before, 300, 400));
    EXPECT_EQ (kRight, KZTest::PixelArgb (before, 308, 400));

    // The finger lands 4 pixels inside the bar and travels 120, so the bar goes from 300 to 420
    // and keeps its offset from the finger. It does not jump to 424.
    Swipe (304.0, 400.0, 424.0, 400.0);
    EXPECT_EQ (420.0, split->GetRect().x);
    // The same along y: 100 pixels up takes the bar from 920 to 820. The upper panel keeps a
    // height of 100, above its minimum of 60.
    Swipe (400.0, 924.0, 400.0, 824.0);
    EXPECT_EQ (820.0, splitH->GetRect().y);
    EXPECT_EQ (KZ_OK, status->SetStatusTextNow ("Splitters moved"));
    // The hide time belongs to the class and not to one tip, so it is set from this fixture's
    // clock instead of keeping what an earlier test may have left.
    LToolTip::SetLastHideTime (services.milliseconds);
    right->ShowToolTip (true);
    // The tip becomes a child of the panel that shows it, so it can be looked up there after
    // ShowToolTip and not before.
    RCPtr<LToolTip> tip (right->FindChild ("toolTip"));
    ASSERT_NE (nullptr, tip.Get());
    Settle();
    ASSERT_TRUE (tip->IsShowing (true));
    const PointT<double> tipAt = tip->GetScreenRect();

    const juce::Image after = Front();
    ASSERT_TRUE (after.isValid());
    // The points sit on both sides of the moved edges. The upright bar now covers columns 420 to
    // 427 down to row 699, the level one starts at row 820 with the lower panel from 828, and the
    // status bar fills rows 1236 to 1279. The last point lies above all the bands, where the page
    // itself shows.
    for (auto [x, y, argb] : { std::tuple { 419, 400, kLeft }, { 420, 400, kBar }, { 427, 699, kBar },
                               { 428, 400, kRight }, { 799, 400, kRight }, { 400, 819, kRight }, { 10, 820, kBarHot },
                               { 10, 828, kLeft }, { 10, 1235, kLeft }, { 10, 1236, kStatus }, { 799, 1279, kStatus },
                               { 10, 50, kBack } })
        EXPECT_EQ (argb, KZTest::PixelArgb (after, x, y)) << x << "," << y;
    // The tip is placed by the pointer, so its points are taken relative to where it really is.
    // They lie one pixel inside the 320 x 36 area at two opposite corners, which leaves room for a
    // fraction cut off by the cast.
    const int tx = static_cast<int> (tipAt.x), ty = static_cast<int> (tipAt.y);
    EXPECT_EQ (kTip, KZTest::PixelArgb (after, tx + 1, ty + 1)) << tx << "," << ty;
    EXPECT_EQ (kTip, KZTest::PixelArgb (after, tx + 318, ty + 34)) << tx << "," << ty;
    // The pixel checks above cover flat colours; the picture also covers the drawn status and tool
    // tip text.
    KZTest::ExpectMatchesReference (after, "bar_controls_page.png");
}

} // namespace

} // namespace bar_controls_window_test
