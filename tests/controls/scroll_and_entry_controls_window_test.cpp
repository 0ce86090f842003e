// A scroll view with both bars, a framed panel, a slider, a tab control with
// its pages, a text box holding a selection, a multi-state button, a numeric
// up-down and a progress bar in the top-level window on the simulated
// display: the scanned-out frame shows each of them in its looks and texts.
#include "ControlSkinHelpers.h"
#include "SimulatedPageFixture.h"
#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Controls/MultiStateButton.h"
#include "Controls/NumericUpDown.h"
#include "Controls/ProgressBar.h"
#include "Controls/ScrollBar.h"
#include "Controls/Slider.h"
#include "Controls/TabControl.h"
#include "Controls/TextBox.h"

namespace scroll_and_entry_controls_window_test
{

using namespace KZ;

namespace
{

// Opaque ARGB values, no two alike, so the colour of a single pixel tells which look was drawn
// there. The skin text and the expected pixels both use these constants.
const juce::uint32 kBack = 0xFF1E2630u, kPanel = 0xFF34404Eu, kFrame = 0xFF8090A0u, kFace = 0xFF3E5C7Au,
                   kFaceOn = 0xFF2F8F55u, kInk = 0xFFF0F0F0u, kField = 0xFFF4F4F4u, kDark = 0xFF101820u,
                   kSelect = 0xFF2F6AD0u, kTrack = 0xFF141A20u, kFill = 0xFF2AA0E0u, kThumb = 0xFFC8CCD0u,
                   kTileA = 0xFF6A4C8Au, kTileB = 0xFF8A6A3Cu, kState0 = 0xFFB03A2Eu, kState1 = 0xFFC89A1Eu;

// Writes the colour as hexadecimal without leading zeros: kBack becomes 0xFF1E2630, while the
// fully transparent colour becomes 0x0. Just the digits are put in upper case; the "0x" prefix is
// part of the literal before them.
std::string Colorizer (const char* name, juce::uint32 argb)
{
    return std::string ("<Colorizer Name=\"") + name + "\" ColorType=\"Color\" Color=\"0x"
           + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString() + "\"/>";
}

// The part takes the colorizer's name with a "P" in front, so "Ink" gives the part "PInk" coloured
// by "Ink". Client and Text add the same "P", so callers pass the bare colour name everywhere.
// Stretching a one-pixel part gives a flat area of any size.
std::string Part (const char* name, int width = 1, int height = 1)
{
    return std::string ("<Part Name=\"P") + name + "\" Width=\"" + std::to_string (width) + "\" Height=\""
           + std::to_string (height) + "\" ResizeType=\"Stretch\" ColorizerName=\"" + name + "\"/>";
}

// Offsets count from their own edge, with right and bottom negative to point inwards. An inset of
// 2 gives 2, 2, -2, -2 and leaves a two-pixel rim uncovered.
std::string Client (const char* colour, int inset = 0)
{
    const std::string in = std::to_string (inset), out = std::to_string (-inset);
    return std::string ("<ClientPart Name=\"P") + colour + "\" OffsetLeft=\"" + in + "\" OffsetTop=\"" + in
           + "\" OffsetRight=\"" + out + "\" OffsetBottom=\"" + out + "\"/>";
}

// Text inset by left and right, aligned by the fraction, vertically centred.
std::string Text (const char* ink, float hAlign, int inset = 0)
{
    // The edges are a fraction of the control plus an absolute offset: an inset of 12 puts the
    // text between 0 + 12 and full width - 12. An hAlign of 0 is left, 0.5 centred and 1 right.
    // The ink is again a bare colour name.
    return "<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"" + std::to_string (inset)
           + "\" TextRightRel=\"1\" TextRightAbs=\"" + std::to_string (-inset) + "\" TextHAlign=\""
           + std::to_string (hAlign)
           + "\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" TextVAlign=\"0.5\" "
             "TextForegroundPart=\"P"
           + ink + "\"/>";
}

// Each bar is tied to three edges and leaves the fourth open, so its thickness comes from the
// part: PHBar is 2 high and PVBar 2 wide, as PageSkin defines them. The "Framed" look insets its
// client part by the same 2 pixels; change one and the other has to follow.
const std::string kFrameParts = "<NonClientParts>"
                                "<NonClientPart Name=\"PHBar\" OffsetLeft=\"0\" OffsetRight=\"0\" OffsetTop=\"0\"/>"
                                "<NonClientPart Name=\"PHBar\" OffsetLeft=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
                                "<NonClientPart Name=\"PVBar\" OffsetTop=\"0\" OffsetBottom=\"0\" OffsetLeft=\"0\"/>"
                                "<NonClientPart Name=\"PVBar\" OffsetTop=\"0\" OffsetBottom=\"0\" OffsetRight=\"0\"/>"
                                "</NonClientParts>";

std::string Look (const char* name, const std::string& inner)
{
    return std::string ("<Look Name=\"") + name + "\">" + inner + "</Look>";
}

// Entries first..last of a look list, all showing one look.
std::string Entries (const std::string& look, int first, int last)
{
    // Both ends are included, so 7 to 13 writes seven entries, and a first index above the last
    // writes none.
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "<Look Name=\"" + look + "\" Index=\"" + std::to_string (i) + "\"/>";
    return text;
}

using KZTest::Placed;

// Given to the scroll bars and the corner filler but not to the scrolled content: they have to
// stay at the view's edge while the tiles move beneath them.
const std::string kDocked = "XIsDocked=\"True\" YIsDocked=\"True\"";

// A look list of count entries, all showing one look.
std::string LookList (const char* name, int count, const char* look)
{
    // Indexes run from 0 to count - 1, so the last entry always agrees with the NumLooks written
    // in front.
    return std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (count) + "\">"
           + Entries (look, 0, count - 1) + "</LookList>";
}

// A scroll bar along one side: "dec", the "channel" with its "thumb", "inc".
std::string Bar (const char* name, bool vertical, int x, int y, int track, int thickness)
{
    // Lays out one piece by its position and length along the bar, swapping the axes for a
    // horizontal bar, so the pieces below are written once for both directions.
    auto along = [&] (int at, int length, const char* className, const char* part, const char* looks,
                      const std::string& inner) {
        return vertical ? Placed (className, part, looks, 0, at, thickness, length, "", inner)
                        : Placed (className, part, looks, at, 0, length, thickness, "", inner);
    };
    // The end buttons are square, so the bar is track + 2 * thickness long. Callers have to
    // subtract both buttons from the space they have when choosing the track.
    const int button = thickness;
    // The thumb is placed inside the channel, so its position is relative to the channel and not
    // to the bar. The length of 30 is just the one it starts with.
    const std::string thumb = vertical ? Placed ("Framework.Button", "thumb", "ThumbLooks", 0, 0, thickness, 30)
                                       : Placed ("Framework.Button", "thumb", "ThumbLooks", 0, 0, 30, thickness);
    const std::string parts = along (0, button, "Framework.Button", "dec", "ArrowLooks", "")
                              + along (button, track, "Framework.ScrollChannel", "channel", "TrackLooks", thumb)
                              + along (button + track, button, "Framework.Button", "inc", "ArrowLooks", "");
    return vertical ? Placed ("Framework.ScrollBar", name, "TrackLooks", x, y, thickness, track + 2 * button, kDocked, parts)
                    : Placed ("Framework.ScrollBar", name, "TrackLooks", x, y, track + 2 * button, thickness, kDocked,
                              parts);
}

// A 4 x 4 grid of labelled 150-pixel tiles in two colours.
std::string Tiles()
{
    std::string tiles;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // Row letter and column number from 1, giving "tileA1" to "tileD4". The test builds
            // the same names to find the tiles and set their texts.
            const std::string name = std::string (1, static_cast<char> ('A' + row)) + std::to_string (column + 1);
            // Row plus column being even or odd alternates the two looks like a chessboard, so
            // neighbouring tiles differ and a wrong scroll offset shows. Four tiles of 150 make
            // the content 600 x 600.
            tiles += Placed ("Framework.Label", "tile" + name, (row + column) % 2 == 0 ? "TileALooks" : "TileBLooks",
                             column * 150, row * 150, 150, 150);
        }
    return tiles;
}

// Builds the whole skin document as one string. The layers refer to each other by name: colorizers
// colour parts, looks arrange parts, look lists number looks by control state, and the placed
// controls name a look list. A name misspelt in one layer is not caught by the C++ compiler, so
// rename in all of them together.
std::string PageSkin()
{
    // The vertical track is 320 - 3 * 24 = 248; with two buttons of 24 the bar is 296 long and
    // stops 24 above the bottom. The horizontal one is 268 + 48 = 316 long and stops 24 before the
    // right edge. The filler covers the square corner neither bar reaches, and 316 x 296 is left
    // for the content.
    const int thickness = 24;
    // The scroll view (40, 60, 340 x 320): 600 x 600 of tiles under bars.
    const std::string view =
        Placed ("Framework.Panel", "view", "PanelLooks", 40, 60, 340, 320, "",
                KZTest::ParamList (KZTest::CreateParam ("AUTO_CLIENT_EXTENT_X", "true")
                                   + KZTest::CreateParam ("AUTO_CLIENT_EXTENT_Y", "true"))
                    + Bar ("vBar", true, 340 - thickness, 0, 320 - 3 * thickness, thickness)
                    + Bar ("hBar", false, 0, 320 - thickness, 340 - 3 * thickness, thickness)
                    + Placed ("Framework.Panel", "filler", "TrackLooks", 340 - thickness, 320 - thickness, thickness,
                              thickness, kDocked)
                    + Placed ("Framework.Panel", "content", "PanelLooks", 0, 0, 600, 600, "", Tiles()));
    // Uses the framed look, so its outermost two pixels show the frame colour and the panel colour
    // starts inside them.
    const std::string panel = Placed (
        "Framework.Panel", "panel", "FramedLooks", 420, 60, 340, 320, "",
        Placed ("Framework.Label", "panelTitle", "CaptionLooks", 20, 20, 300, 40)
            + Placed ("Framework.Button", "panelOk", "ButtonLooks", 20, 250, 140, 50)
            + Placed ("Framework.Button", "panelCancel", "ButtonLooks", 180, 250, 140, 50));
    // "thumbEnd" is an invisible marker at 680, the far position of a 40-pixel thumb on a
    // 720-pixel slider. A quarter of that way is 170, so the thumb then covers x 210 to 250 on the
    // page.
    const std::string slider = Placed ("Framework.Slider", "slider", "SliderLooks", 40, 420, 720, 60, "",
                                       Placed ("Framework.Button", "thumbStart", "ThumbLooks", 0, 10, 40, 40)
                                           + Placed ("Framework.Panel", "thumbEnd", "NoLooks", 680, 10, 40, 40));
    // A tab's button and its page carry the same name in different holders, which lets the test
    // select a tab by one name. Paths have to include the holder to tell the two apart.
    std::string buttons, pages;
    const char* tabNames[] = { "One", "Two", "Three" };
    for (int i = 0; i < 3; ++i)
    {
        buttons += Placed ("Framework.Button", tabNames[i], "TabLooks", i * 160, 0, 150, 50);
        pages += Placed ("Framework.Panel", tabNames[i], "PanelLooks", 0, 0, 720, 210, "",
                         Placed ("Framework.Label", std::string ("caption") + tabNames[i], "CaptionLooks", 20, 20, 680,
                                 40));
    }
    // The 260 pixels of height are split into 50 for the buttons and 210 for the pages. The pages
    // lie on top of one another at 0, 0, so just the selected one should be seen.
    const std::string tabs = Placed ("Framework.TabControl", "tabs", "NoLooks", 40, 520, 720, 260, "",
                                     Placed ("Framework.Panel", "buttonHolder", "NoLooks", 0, 0, 720, 50, "", buttons)
                                         + Placed ("Framework.Panel", "pageHolder", "FramedLooks", 0, 50, 720, 210, "",
                                                   pages));
    const std::string textBox = Placed ("Framework.TextBox", "text", "FieldLooks", 40, 820, 440, 60);
    const std::string states =
        Placed ("TestApp.MultiStateButton", "mode", "StateLooks", 520, 820, 240, 60, "",
                KZTest::ParamList (KZTest::CreateParam ("NUMBER_OF_STATES", "3")
                                   + KZTest::CreateParam ("AUTO_VALUE_SET", "true")));
    // The field and the buttons fill the control without gaps: 240 + 60 across, and two arrow
    // buttons of 30 stacked to the height of 60.
    const std::string upDown =
        Placed ("Framework.NumericUpDown", "number", "NoLooks", 40, 920, 300, 60, "",
                Placed ("Framework.TextBox", "textBox", "FieldLooks", 0, 0, 240, 60)
                    + Placed ("Framework.Button", "buttonUp", "ArrowLooks", 240, 0, 60, 30)
                    + Placed ("Framework.Button", "buttonDown", "ArrowLooks", 240, 30, 60, 30));
    // The overlay starts 10 wide and is expected to grow with the value. The labels have clear
    // backgrounds so it shows through them. The number is aligned right and ends at 686 where the
    // percent sign starts aligned left, so the two read as one text whatever the number's width.
    const std::string progress =
        Placed ("Framework.ProgressBar", "progress", "TrackLooks", 40, 1020, 720, 60, "",
                Placed ("Framework.Panel", "activeOverlay", "FillLooks", 0, 0, 10, 60)
                    + Placed ("Framework.Label", "timeRemainingLabel", "CaptionLooks", 0, 0, 560, 60)
                    + Placed ("Framework.Label", "percentCompleteLabel", "PercentLooks", 560, 0, 126, 60)
                    + Placed ("Framework.Label", "percentSign", "SignLooks", 686, 0, 34, 60));

    // A colour listed here gets both a colorizer and a part from the loop below, so a new colour
    // needs one entry. "Clear" has zero alpha and serves looks that show just text or nothing.
    std::string colorizers, parts;
    const std::pair<const char*, juce::uint32> colours[] = {
        { "Back", kBack },   { "Panel", kPanel },   { "Frame", kFrame },  { "Face", kFace },     { "FaceOn", kFaceOn },
        { "Ink", kInk },     { "Field", kField },   { "Dark", kDark },    { "Select", kSelect }, { "Track", kTrack },
        { "Fill", kFill },   { "Thumb", kThumb },   { "TileA", kTileA },  { "TileB", kTileB },   { "State0", kState0 },
        { "State1", kState1 }, { "Clear", 0x00000000u },
    };
    for (const auto& [name, argb] : colours)
    {
        colorizers += Colorizer (name, argb);
        parts += Part (name);
    }
    // The frame bars are added by hand because they are two pixels thick and share the "Frame"
    // colorizer, while the loop makes one-pixel parts named after their own colour.
    parts += "<Part Name=\"PHBar\" Width=\"1\" Height=\"2\" ResizeType=\"Stretch\" ColorizerName=\"Frame\"/>"
             "<Part Name=\"PVBar\" Width=\"2\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Frame\"/>";
    // "Selected" has the same text alignment and inset as "Field", differing in colours alone.
    // "Arrow" leaves a one-pixel rim, so the two stacked buttons of the up-down stay visibly
    // apart. "State2" borrows the "FaceOn" colour instead of having one of its own.
    const std::string looks =
        Look ("Page", Client ("Back")) + Look ("Panel", Client ("Panel")) + Look ("Framed", Client ("Panel", 2) + kFrameParts)
        + Look ("Face", Client ("Face") + Text ("Ink", 0.5f)) + Look ("Arrow", Client ("Face", 1) + Text ("Ink", 0.5f)) + Look ("FaceOn", Client ("FaceOn") + Text ("Ink", 0.5f))
        + Look ("Track", Client ("Track")) + Look ("Thumb", Client ("Thumb")) + Look ("Fill", Client ("Fill"))
        + Look ("Clear", Client ("Clear")) + Look ("Caption", Client ("Clear") + Text ("Ink", 0.0f, 12))
        + Look ("Percent", Client ("Clear") + Text ("Ink", 1.0f, 2)) + Look ("Sign", Client ("Clear") + Text ("Ink", 0.0f))
        + Look ("TileA", Client ("TileA") + Text ("Ink", 0.5f)) + Look ("TileB", Client ("TileB") + Text ("Ink", 0.5f))
        + Look ("Field", Client ("Field") + Text ("Dark", 0.0f, 8))
        + Look ("Selected", Client ("Select") + Text ("Ink", 0.0f, 8))
        + Look ("State0", Client ("State0") + Text ("Ink", 0.5f)) + Look ("State1", Client ("State1") + Text ("Ink", 0.5f))
        + Look ("State2", Client ("FaceOn") + Text ("Ink", 0.5f));
    // Seven looks per state (normal, hot, pressed, the focused three, the
    // disabled one); the text box's base looks light, its selection
    // overlays (10, 11) blue; tab buttons light up when on.
    const std::string stateLooks = "<LookList Name=\"StateLooks\" NumLooks=\"21\">" + Entries ("State0", 0, 6)
                                   + Entries ("State1", 7, 13) + Entries ("State2", 14, 20) + "</LookList>";
    // Ten base entries and two selection overlays add up to the NumLooks of 12; a list written by
    // hand like this has to keep its count in step with its entries.
    const std::string fieldLooks = "<LookList Name=\"FieldLooks\" NumLooks=\"12\">" + Entries ("Field", 0, 9)
                                   + Entries ("Selected", 10, 11) + "</LookList>";
    // The first seven entries are for a button that is off and the next seven for one that is on,
    // which is why setting the value to 1 changes the tab's colour.
    const std::string tabLooks = "<LookList Name=\"TabLooks\" NumLooks=\"14\">" + Entries ("Face", 0, 6)
                                 + Entries ("FaceOn", 7, 13) + "</LookList>";
    // These lists repeat one look for all their entries, so hot, pressed or focused states do not
    // change the picture. Just tabs, multi-state button and text box have looks that depend on
    // state.
    const std::string lookLists =
        LookList ("PageLooks", 1, "Page") + LookList ("PanelLooks", 1, "Panel")
        + LookList ("FramedLooks", 1, "Framed") + LookList ("TrackLooks", 1, "Track")
        + LookList ("FillLooks", 1, "Fill") + LookList ("CaptionLooks", 1, "Caption")
        + LookList ("PercentLooks", 1, "Percent") + LookList ("SignLooks", 1, "Sign") + LookList ("TileALooks", 1, "TileA")
        + LookList ("TileBLooks", 1, "TileB") + LookList ("ButtonLooks", 14, "Face")
        + LookList ("ArrowLooks", 14, "Arrow") + LookList ("ThumbLooks", 14, "Thumb")
        + LookList ("SliderLooks", 3, "Track") + LookList ("NoLooks", 1, "Clear")
        + tabLooks + stateLooks + fieldLooks;
    // The page is 800 x 1280 and starts at 0, 0, so positions of its direct children are also
    // positions in the captured frame.
    return "<R><Skins><Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + "</Parts><Looks>" + looks
           + "</Looks><LookLists>" + lookLists + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"22\">"
           + Placed ("Framework.Panel", "page", "PageLooks", 0, 0, 800, 1280, "",
                     view + panel + slider + tabs + textBox + states + upDown + progress)
           + "</Skin></Skins></R>";
}

// The progress bar's words as the framework's string table gives them.
std::string FrameworkWords()
{
    const std::pair<const char*, const char*> words[] = {
        { "HOURS_SINGULAR", "hour" },       { "HOURS_PLURAL", "hours" },     { "MINUTES_SINGULAR", "minute" },
        { "MINUTES_PLURAL", "minutes" },    { "SECONDS_SINGULAR", "second" }, { "SECONDS_PLURAL", "seconds" },
        { "REMAINING", "remaining" },
    };
    // The words are stored under LCID 9, the same number SetUp passes to LoadStrings; the two have
    // to agree for the words to be found.
    std::string table = "<F><StringTable ID=\"Framework\">";
    for (const auto& [id, word] : words)
        table += "<String ID=\"" + std::string (id) + "\"><Locale LCID=\"9\">" + word + "</Locale></String>";
    return table + "</StringTable></F>";
}

// Opens the window with the skin above and registers the classes its controls name. Loading the
// page is left to the test, since it has to come after the registrations.
class ScrollAndEntryControlsWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        Open (PageSkin());
        LControlFactory& factory = *app.factory;
        KZTest::LoadStrings (factory, "<S/>", FrameworkWords(), 9);
        // The channel needs no behaviour of its own here, so its class name is bound to the plain
        // panel. The skin's class names must match the registered ones exactly, as controls are
        // created by name.
        factory.RegisterClass ("Framework.ScrollChannel", &ControlCreator<LPanel>);
        factory.RegisterClass (LScrollbar::kClassName, &ControlCreator<LScrollbar>);
        factory.RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        factory.RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
        factory.RegisterClass (LSlider::kClassName, &ControlCreator<LSlider>);
        factory.RegisterClass (LTabControl::kClassName, &ControlCreator<LTabControl>);
        factory.RegisterClass (LTextBox::kClassName, &ControlCreator<LTextBox>);
        factory.RegisterClass ("TestApp.MultiStateButton", &ControlCreator<LMultiStateButton>);
        factory.RegisterClass (LNumericUpDown::kClassName, &ControlCreator<LNumericUpDown>);
        factory.RegisterClass (LProgressBar::kClassName, &ControlCreator<LProgressBar>);
    }

    // Follows a path such as "number/buttonUp" from the page downwards; the page itself is not
    // part of the path. A missing step makes the result null and the remaining names are skipped,
    // so callers that use the result directly rely on the skin having that control.
    template <class T>
    RCPtr<T> Find (const char* path)
    {
        RCPtr<LControl> control = window->GetRootWindow()->GetRootControl();
        for (const juce::String& name : juce::StringArray::fromTokens (path, "/", ""))
            control = control != nullptr ? control->FindChild (name.toRawUTF8()) : nullptr;
        return RCPtr<T> (control);
    }
};

TEST_F (ScrollAndEntryControlsWindowTest, EachControlShowsItsPartsLooksAndTexts)
{
    ASSERT_EQ (KZ_OK, window->GetRootWindow()->LoadControl ("page"));
    Settle();
    const RCPtr<LPanel> view = Find<LPanel> ("view");
    const RCPtr<LSlider> slider = Find<LSlider> ("slider");
    const RCPtr<LTabControl> tabs = Find<LTabControl> ("tabs");
    const RCPtr<LTextBox> text = Find<LTextBox> ("text");
    const RCPtr<LMultiStateButton> mode = Find<LMultiStateButton> ("mode");
    const RCPtr<LNumericUpDown> number = Find<LNumericUpDown> ("number");
    const RCPtr<LProgressBar> progress = Find<LProgressBar> ("progress");
    // Checked together before first use, so a control that was not created or not found ends the
    // test here instead of failing on a null pointer further down.
    for (const LControl* control : std::initializer_list<const LControl*> {
             view.Get(), slider.Get(), tabs.Get(), text.Get(), mode.Get(), number.Get(), progress.Get() })
        ASSERT_NE (nullptr, control);

    // Gives the tiles the letter and number from their names, so the picture also shows which part
    // of the grid is scrolled into view.
    for (const juce::String row : { "A", "B", "C", "D" })
        for (int column = 1; column <= 4; ++column)
            Find<LControl> (("view/content/tile" + row + juce::String (column)).toRawUTF8())
                ->SetText ((row + juce::String (column)).toRawUTF8());
    // 600 x 600 in 316 x 296 of room: both bars show; a quarter of the way.
    ASSERT_TRUE (view->IsVerticalBarShowing());
    ASSERT_TRUE (view->IsHorizontalBarShowing());
    // The content can move 600 - 316 = 284 across and 600 - 296 = 304 down, so 75 is about 26 and
    // 25 percent of the way.
    ASSERT_EQ (KZ_OK, view->SetScrollOffset (PointT<double> (75.0, 75.0)));
    Find<LControl> ("panel/panelTitle")->SetText ("A framed panel");
    Find<LControl> ("panel/panelOk")->SetText ("OK");
    Find<LControl> ("panel/panelCancel")->SetText ("Cancel");
    slider->SetValue (0.25);
    for (const char* name : { "One", "Two", "Three" })
    {
        // The button shows its bare name, while the caption inside the page repeats it in a
        // sentence, so a picture with the wrong page showing can be told from the right one.
        Find<LControl> ((std::string ("tabs/buttonHolder/") + name).c_str())->SetText (name);
        Find<LControl> ((std::string ("tabs/pageHolder/") + name + "/caption" + name).c_str())
            ->SetText ((std::string ("The page of tab ") + name).c_str());
    }
    ASSERT_EQ (KZ_OK, tabs->SelectTabByName ("Two"));
    // The view owning the tabs lights the selected one.
    Find<LControl> ("tabs/buttonHolder/Two")->SetValue (1.0);
    text->SetAutoScroll (0, true);
    text->SetFocus (true);
    text->SetText ("Hello, wide world");
    // The caret goes before the "w" at index 7 and the selection is extended to 11, which covers
    // characters 7 to 10, the word "wide".
    text->SetCaretPosition (7, false);
    text->ExtendSelectionTo (11);
    mode->SetText ("Mode");
    // With three states the values are 0, 0.5 and 1, so this is the middle state, whose looks are
    // entries 7 to 13.
    mode->SetValue (0.5);
    // The range is set before the value, because the value is a fraction of it: 0.15 of the 20
    // between -10 and 10 is 3, which gives -7.
    ASSERT_EQ (KZ_OK, number->SetValueRange (0, -10.0, 10.0));
    number->SetValue (0.15);
    Find<LControl> ("number/buttonUp")->SetText ("+");
    Find<LControl> ("number/buttonDown")->SetText ("-");
    // 0.4 of 720 is 288, so the fill should end at x 40 + 288 = 328. The two probes below sit one
    // pixel to either side of that.
    progress->SetValue (0.4);
    progress->SetTimeRemaining (125);
    Find<LControl> ("progress/percentSign")->SetText ("%");
    // Settled again after the last change, so that the frame taken below shows all the values set
    // above and not an earlier state.
    Settle();
    EXPECT_EQ (0.0, text->GetScrollOffset().x) << "a text that fits stays where it is";

    const juce::Image page = Front();
    // Reading pixels from an invalid image would make the comparisons below meaningless, so the
    // test stops here.
    ASSERT_TRUE (page.isValid());
    // The points avoid the texts, whose smoothed edges would not match a flat colour: 565 lies
    // near the bottom of the tab buttons and 876 near the bottom of the text box. The vertical
    // channel runs from y 84 to 332; a thumb as long as the visible share, 296 / 600 of 248 or
    // about 122, starts near 115 and ends near 237. So 120 hits the thumb and 250 the channel
    // below it.
    struct Expected
    {
        int x, y;
        juce::uint32 argb;
        const char* what;
    } expected[] = {
        { 368, 120, kThumb, "vertical thumb, a quarter down" },  { 368, 250, kTrack, "vertical channel below it" },
        { 100, 376, kThumb, "horizontal thumb" },               { 80, 376, kTrack, "horizontal channel before it" },
        { 368, 368, kTrack, "corner between the bars" },         { 421, 200, kFrame, "panel frame" },
        { 500, 200, kPanel, "panel client" },                    { 229, 450, kThumb, "slider thumb at a quarter" },
        { 205, 450, kTrack, "slider track" },                     { 270, 565, kFaceOn, "selected tab" },
        { 110, 565, kFace, "other tab" },                        { 300, 700, kPanel, "selected page" },
        { 150, 876, kSelect, "text selection" },                 { 300, 876, kField, "text field" },
        { 525, 825, kState1, "multi-state button, state 1" },    { 327, 1075, kFill, "progress at 40 percent" },
        { 329, 1075, kTrack, "progress track" },
    };
    // A mismatch does not stop the loop, so one run names all the controls that look wrong.
    for (const Expected& e : expected)
        EXPECT_EQ (e.argb, KZTest::PixelArgb (page, e.x, e.y)) << e.what << " at " << e.x << "," << e.y;
    // The whole frame is compared last; this covers what single points cannot, above all the
    // texts.
    KZTest::ExpectMatchesReference (page, "scroll_and_entry_controls_page.png");
}

} // namespace

} // namespace scroll_and_entry_controls_window_test
