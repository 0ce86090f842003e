/*
 * Exercises LTextBox from the outside: editing keys, typing limits, validation, caret, clipboard
 * edits, context menu and pointer selection. A TextBoxPage gives a test its own box, a second
 * control to take the focus, a fixed text measurer and a replaced system clipboard. Typed
 * characters and pointer events go through the page, while Key calls the box directly so that its
 * result code can be checked. Time moves only when a test calls SetTime and then Tick, which makes
 * blinking and scrolling repeatable. Listeners and a line-recording renderer capture what the box
 * announces and draws.
 */
#include "Application/ApplicationPlatform.h"
#include "Application/Clipboard.h"
#include "FakeMeasurer.h"
#include "StandardControlsHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace text_box_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;
// The result expected when the box holds on to the focus or turns down an edit.
constexpr KZRESULT kRefused = static_cast<KZRESULT> (0x80000008);

// One string shared by the whole test program. Reaching it through a function lets the platform
// callbacks use it without capturing anything.
std::string& SystemClipboard()
{
    static std::string text;
    return text;
}

// A stand-in for the system clipboard while it lives.
class ScopedSystemClipboard
{
public:
    // The complete platform is copied before two of its functions are replaced, so the destructor
    // can put back exactly what was there.
    ScopedSystemClipboard() : mSaved (GetApplicationPlatform())
    {
        // The string outlives a single test, so it is emptied here to keep one test's text out of
        // the next.
        SystemClipboard().clear();
        GetApplicationPlatform().copyTextToClipboard = [] (const std::string& text) { SystemClipboard() = text; };
        GetApplicationPlatform().getTextFromClipboard = [] { return SystemClipboard(); };
    }
    ~ScopedSystemClipboard() { GetApplicationPlatform() = mSaved; }

private:
    ApplicationPlatform mSaved;
};

// Runs a function for each notification of a text box (or up-down).
class Listener : public LNotificationClient
{
public:
    // The second argument is null when the payload is not an LTextValidationParams, so a callback
    // has to check the name before using it.
    std::function<void (const char*, LTextValidationParams*)> onNotification;
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& n) override
    {
        const char* name = n->GetName().GetCString();
        // Logged before the callback runs, so notifications that the callback sets off appear
        // after the one that caused them.
        log.push_back (name);
        if (onNotification)
            onNotification (name, dynamic_cast<LTextValidationParams*> (n->GetPayload().Get()));
        return 1;
    }
    // Registration is a separate step after construction. Whatever the control announced before it
    // is absent from the log.
    void Listen (const RCPtr<LControl>& control)
    {
        for (const char* id : { "NID_TEXTBOX_TEXT_CHANGE", "NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_VALIDATED" })
            RegisterForNotification (RCPtr<LNotificationDistributor> (control.Get()), id, 0);
    }
    Log log;
};

// A text box "t" (10, 10, 200 x 30) with a focusable button "b" beside it.
struct TextBoxPage
{
    // The button is made focusable because several tests need another control that can take the
    // focus from the box.
    explicit TextBoxPage (const std::string& lookList = "TB", const std::string& strings = "<S/>")
        : page (At ("Framework.TextBox", "t", lookList, 10, 10, 200, 30)
                    + At ("Framework.Button", "b", "L14", 220, 10, 40, 30, CreateParam ("NOT_FOCUSABLE", "false")),
                strings),
          box (page.Get<LTextBox> ("t"))
    {
        page.services.clipboard = LClipboard::Create();
    }
    // Focuses the box with the text and the caret at position.
    void Start (const char* text, int position)
    {
        box->SetFocus (true);
        box->SetText (text);
        box->SetCaretPosition (position, false);
    }
    std::string Text() const { return box->GetText().GetCString(); }
    // The cast to unsigned char keeps a byte above 127 from turning into a negative code.
    // Characters beyond ASCII are sent as whole code points with page.Key instead.
    void Type (const std::string& text)
    {
        for (char c : text)
            page.Key (KeyCode::Character (static_cast<unsigned char> (c)));
    }
    // Returns the box's own answer: 0 when it consumed the key, 1 when it leaves the key to
    // others.
    KZRESULT Key (int virtualKey, unsigned flags = 0)
    {
        return box->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (virtualKey, flags), true)));
    }

    ScopedMeasurer measurer;
    ScopedSystemClipboard systemClipboard;
    ControlsPage page;
    RCPtr<LTextBox> box;
};

// Both ends are inclusive character positions: { 4, 4 } is one selected character, and { 0, 4 }
// covers "hello". An empty selection is checked through GetSelectionLength instead.
std::pair<int, int> Selection (const RCPtr<LTextBox>& box)
{
    int first = 0, last = 0;
    box->GetSelection (first, last);
    return { first, last };
}

} // namespace

//==============================================================================
TEST (TextBoxKeys, ShiftArrowsExtendFromTheAnchorAndShrinkBack)
{
    TextBoxPage p;
    ASSERT_NE (nullptr, p.box.Get());
    // The anchor is 5, before the f. Shift+Left moves the caret to 4 and selects e; a second one
    // adds d, and Shift+Right drops d again.
    p.Start ("abcdefgh", 5);
    EXPECT_EQ (0, p.Key (VKEY_LEFT, KeyCode::kFlagShift));
    EXPECT_EQ ((std::pair { 4, 4 }), Selection (p.box));
    EXPECT_EQ (5, p.box->GetSelectionAnchor());
    EXPECT_EQ (4, p.box->GetCaretPosition());
    p.Key (VKEY_LEFT, KeyCode::kFlagShift);
    EXPECT_EQ ((std::pair { 3, 4 }), Selection (p.box));
    p.Key (VKEY_RIGHT, KeyCode::kFlagShift);
    EXPECT_EQ ((std::pair { 4, 4 }), Selection (p.box));
    // The caret jumps from 4 to 8 across the anchor, so e is released and f, g and h become the
    // selection.
    p.Key (VKEY_END, KeyCode::kFlagShift);
    EXPECT_EQ ((std::pair { 5, 7 }), Selection (p.box)) << "from the anchor to the end";
    p.Key (VKEY_LEFT);
    EXPECT_EQ (0, p.box->GetSelectionLength());
}

TEST (TextBoxKeys, EditingKeysTable)
{
    struct Case
    {
        const char* text;
        int caret;
        int key;
        unsigned flags;
        const char* after;
        int caretAfter;
    };
    // The space is at position 5. Shift+Delete behaves like Backspace and removes the o before the
    // caret, while Ctrl+Delete removes " world" behind it. Ctrl+Left from 8 and Ctrl+Right from 2
    // both stop at 6, the start of "world". Backspace at 0 and Delete at 11 have nothing to remove
    // but still count as consumed.
    const Case cases[] = {
        { "hello world", 5, VKEY_BACK, 0, "hell world", 4 },
        { "hello world", 5, VKEY_DELETE, KeyCode::kFlagShift, "hell world", 4 },
        { "hello world", 5, VKEY_DELETE, 0, "helloworld", 5 },
        { "hello world", 5, VKEY_DELETE, KeyCode::kFlagCtrl, "hello", 5 },
        { "hello world", 0, VKEY_BACK, 0, "hello world", 0 },
        { "hello world", 11, VKEY_DELETE, 0, "hello world", 11 },
        { "hello world", 8, VKEY_LEFT, KeyCode::kFlagCtrl, "hello world", 6 },
        { "hello world", 2, VKEY_RIGHT, KeyCode::kFlagCtrl, "hello world", 6 },
        { "hello world", 4, VKEY_HOME, 0, "hello world", 0 },
        { "hello world", 4, VKEY_END, 0, "hello world", 11 },
    };
    for (const Case& c : cases)
    {
        // All rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE (testing::Message() << c.text << " caret " << c.caret << " key " << c.key << " flags " << c.flags);
        // A new page for each row keeps the text, caret and selection of one row from affecting
        // the next.
        TextBoxPage p;
        p.Start (c.text, c.caret);
        EXPECT_EQ (0, p.Key (c.key, c.flags));
        EXPECT_EQ (c.after, p.Text());
        EXPECT_EQ (c.caretAfter, p.box->GetCaretPosition());
    }
}

TEST (TextBoxKeys, VerticalKeysAndTypedVirtualKeys)
{
    TextBoxPage p;
    p.Start ("abc", 1);
    EXPECT_EQ (1, p.Key (VKEY_UP)) << "passed on";
    // With this setting the box consumes the vertical keys that it passed on a line earlier.
    p.box->SetKeepsVerticalKeys (true);
    EXPECT_EQ (0, p.Key (VKEY_DOWN, KeyCode::kFlagShift));
    // A plain letter key is consumed without inserting anything; inserting here as well as on the
    // character key would double the letter. With Ctrl held it is passed on, so it can serve as a
    // shortcut.
    EXPECT_EQ (0, p.Key (VKEY_A)) << "its character comes as a character key";
    EXPECT_EQ (1, p.Key (VKEY_A, KeyCode::kFlagCtrl));
    EXPECT_EQ (1, p.Key (VKEY_F1));
    EXPECT_EQ (1, p.box->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::Character (9), true)))) << "Tab";
    // None of the keys above may have changed the text, whether consumed or passed on.
    EXPECT_EQ ("abc", p.Text());
}

//==============================================================================
TEST (TextBoxTyping, FilterAllowsOrRejectsItsCharacters)
{
    // The same digit list is used both ways: typing "1a2b" leaves "12" when the list names what is
    // allowed, and "ab" when it names what is rejected.
    for (const auto& [allows, expected] : { std::pair { true, "12" }, std::pair { false, "ab" } })
    {
        TextBoxPage p;
        p.box->SetFocus (true);
        p.box->characterFilter = "0123456789";
        p.box->filterAllows = allows;
        p.Type ("1a2b");
        EXPECT_EQ (expected, p.Text()) << "allows " << allows;
    }
}

TEST (TextBoxTyping, MaximumLengthDropsTypingButReplacesASelection)
{
    TextBoxPage p;
    RCPtr<Listener> holder (new Listener);
    Listener& listener = *holder;
    listener.Listen (p.box);
    p.box->SetFocus (true);
    p.box->SetMaxLength (3);
    // Drops anything logged during the setup, so that the count below covers just the typed keys.
    listener.log.clear();
    p.Type ("abcd");
    EXPECT_EQ ("abc", p.Text());
    // Four keys give three notifications, since the d does not fit and leaves the text as it was.
    EXPECT_EQ (3, static_cast<int> (listener.log.size())) << "the dropped key changes nothing";
    EXPECT_EQ (0, p.box->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::Character ('e'), true))))
        << "consumed all the same";
    // Selects the b. Replacing one character by one keeps the length at 3, so typing is accepted
    // although the box is full.
    p.box->SetSelection (1, 1);
    p.Type ("x");
    EXPECT_EQ ("axc", p.Text());
    EXPECT_EQ (2, p.box->GetCaretPosition());

    // The limit is still 3 here, but SetText does not cut to it: the result after raising the
    // limit to 4 is "abcd", which needs the fourth character. SetMaxLength is what shortens the
    // existing text.
    p.box->SetText ("abcdef");
    p.box->SetMaxLength (4);
    EXPECT_EQ ("abcd", p.Text());
    EXPECT_EQ (4, p.box->GetCaretPosition());
}

TEST (TextBoxTyping, PositionsStayOnCharacterBoundaries)
{
    // Characters beyond ASCII are printable only in a UTF-8 locale.
    struct ScopedLocale
    {
        // The name is copied into a string because a later setlocale call may overwrite the
        // returned buffer. It is declared before ok, so it is read before the locale changes.
        std::string saved = std::setlocale (LC_CTYPE, nullptr);
        bool ok = std::setlocale (LC_CTYPE, "C.UTF-8") != nullptr;
        ~ScopedLocale() { std::setlocale (LC_CTYPE, saved.c_str()); }
    } locale;
    // Fails at once on a system without this locale, rather than with confusing text mismatches
    // further down.
    ASSERT_TRUE (locale.ok);
    TextBoxPage p;
    p.box->SetFocus (true);
    p.Type ("a");
    p.page.Key (KeyCode::Character (0xE9)); // two bytes
    p.page.Key (KeyCode::Character (0x20AC)); // three bytes
    p.Type ("b");
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ ("a\xC3\xA9\xE2\x82\xAC" "b", p.Text());
    // Positions count bytes: 1 + 2 + 3 + 1 = 7.
    EXPECT_EQ (7, p.box->GetCaretPosition());
    // The first step goes from 7 to 6 over the b, the second from 6 to 3 over all three bytes of
    // the euro sign.
    p.Key (VKEY_LEFT);
    p.Key (VKEY_LEFT);
    EXPECT_EQ (3, p.box->GetCaretPosition()) << "over the whole euro sign";
    // Removes both bytes of the character before position 3, which puts the caret at 1; the Delete
    // that follows takes three bytes at once.
    p.Key (VKEY_BACK);
    EXPECT_EQ ("a\xE2\x82\xAC" "b", p.Text());
    EXPECT_EQ (1, p.box->GetCaretPosition());
    p.Key (VKEY_DELETE);
    EXPECT_EQ ("ab", p.Text());
    p.Key (VKEY_RIGHT, KeyCode::kFlagShift);
    EXPECT_EQ ((std::pair { 1, 1 }), Selection (p.box));

    p.box->SetText ("\xC3\xA9\xC3\xA9");
    // The text is four bytes long and a limit of 3 falls inside the second character, so only the
    // first two bytes remain.
    p.box->SetMaxLength (3);
    EXPECT_EQ ("\xC3\xA9", p.Text()) << "cut before the split character";
}

//==============================================================================
TEST (TextBoxValidation, ReturnGoesOnWhenValidAndARefusedTextKeepsTheFocus)
{
    TextBoxPage p;
    RCPtr<Listener> holder (new Listener);
    Listener& listener = *holder;
    listener.Listen (p.box);
    // The listener captures this by reference, so the test can change its answer between steps
    // without registering again.
    bool refuse = false;
    listener.onNotification = [&] (const char* name, LTextValidationParams* params) {
        if (std::string (name) == "NID_TEXTBOX_VALIDATING" && refuse)
            params->valid = false;
    };
    p.Start ("42", 2);
    listener.log.clear();
    // A valid text lets Return through with 1, so that something beyond the box can act on it.
    EXPECT_EQ (1, p.Key (VKEY_RETURN));
    EXPECT_EQ ((Log { "NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_VALIDATED" }), listener.log);

    refuse = true;
    listener.log.clear();
    // A refused text consumes Return, and the second notification is left out.
    EXPECT_EQ (0, p.Key (VKEY_RETURN));
    EXPECT_EQ ((Log { "NID_TEXTBOX_VALIDATING" }), listener.log);
    // Focusing the button makes the box validate first. The refusal comes back as the result of
    // the button's SetFocus, and the focus stays where it was.
    EXPECT_EQ (kRefused, p.page.Get<LControl> ("b")->SetFocus (true));
    EXPECT_TRUE (p.box->HasFocus());

    refuse = false;
    EXPECT_EQ (0, p.page.Get<LControl> ("b")->SetFocus (true));
    EXPECT_FALSE (p.box->HasFocus());
}

TEST (TextBoxValidation, AListenerCorrectionIsTakenAndTheCaretClamped)
{
    TextBoxPage p;
    RCPtr<Listener> holder (new Listener);
    Listener& listener = *holder;
    listener.Listen (p.box);
    // Writing to the parameters is how a listener corrects the text; the box reads them back after
    // the notification.
    listener.onNotification = [] (const char* name, LTextValidationParams* params) {
        if (std::string (name) == "NID_TEXTBOX_VALIDATING")
            params->text = "ok";
    };
    p.Start ("a longer text", 13);
    listener.log.clear();
    p.box->ValidateText();
    EXPECT_EQ ("ok", p.Text());
    // The change is announced between the two validation notifications, so by the time the text is
    // reported as validated the correction is in place.
    EXPECT_EQ ((Log { "NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_TEXT_CHANGE", "NID_TEXTBOX_VALIDATED" }), listener.log);
    // The caret was at 13, beyond the new text, and is brought back to its end at 2. Typing then
    // continues from there.
    EXPECT_EQ (2, p.box->GetCaretPosition());
    p.Type ("!");
    EXPECT_EQ ("ok!", p.Text());
}

//==============================================================================
TEST (TextBoxCaret, BlinksHalfASecondOnAndThreeTenthsOff)
{
    TextBoxPage p;
    p.box->SetFocus (true);
    p.Type ("ab");
    // One cycle lasts 0.8 seconds: shown up to 0.5, then hidden up to 0.8. The times sit on or
    // just before each change, and 1.3 is 0.5 into the second cycle.
    const std::pair<double, bool> steps[] = { { 0.49, true }, { 0.5, false }, { 0.79, false },
                                              { 0.8, true },  { 1.29, true }, { 1.3, false } };
    for (const auto& [time, shown] : steps)
    {
        p.page.SetTime (time);
        p.page.Tick();
        EXPECT_EQ (shown, p.box->IsCaretShown()) << "at " << time;
    }
    // The last step left the caret hidden, so it can be visible now only because of the key.
    p.Key (VKEY_LEFT);
    EXPECT_TRUE (p.box->IsCaretShown()) << "a move shows it at once";
}

namespace
{
// Keeps the lines that are drawn, without their thickness. The caret is the one line the box draws
// in these tests, so the list shows whether and where it appeared.
struct LineRecorder : RecordingRenderer
{
    void DrawLine (const PointT<float>& from, const PointT<float>& to, const Color& color, float) override
    {
        lines.push_back ({ from, to, color });
    }
    struct Line
    {
        PointT<float> from, to;
        Color color;
    };
    std::vector<Line> lines;
};
} // namespace

TEST (TextBoxCaret, DrawnBlackOnLightLooksAndWhiteOnDarkOnes)
{
    // The look list is the only difference between the two runs, so the caret colour has to follow
    // from it.
    for (const auto& [lookList, black] : { std::pair { "TB", true }, std::pair { "TD", false } })
    {
        TextBoxPage p (lookList);
        p.box->SetFocus (true);
        p.Type ("abc");
        RCPtr<LineRecorder> renderer (new LineRecorder);
        p.box->RenderContent (RCPtr<LRenderer> (renderer.Get()));
        ASSERT_EQ (1u, renderer->lines.size()) << lookList;
        const LineRecorder::Line& line = renderer->lines[0];
        // The text starts 2 pixels in and three characters take 30; the line is drawn one pixel
        // before that end, at x = 31.
        EXPECT_FLOAT_EQ (2.0f + 30.0f - 1.0f, line.from.x) << "after three 10-pixel characters";
        EXPECT_FLOAT_EQ (line.from.x, line.to.x);
        // Red alone is enough to tell black, at 0, from white, at 1.
        EXPECT_FLOAT_EQ (black ? 0.0f : 1.0f, line.color.red) << lookList;
        EXPECT_FLOAT_EQ (1.0f, line.color.alpha);

        p.box->SetFocus (false);
        p.page.Get<LControl> ("b")->SetFocus (true);
        // Without clearing, the line from the first drawing would still be in the list and the
        // check below would fail.
        renderer->lines.clear();
        p.box->RenderContent (RCPtr<LRenderer> (renderer.Get()));
        EXPECT_TRUE (renderer->lines.empty()) << "no caret without the focus";
    }
}

//==============================================================================
TEST (TextBoxEdit, CutCopyAndPasteGoThroughTheClipboard)
{
    TextBoxPage p;
    p.Start ("hello world", 0);
    // The two calls use 0 differently: CanPerformEdit returns it for "not possible", PerformEdit
    // for success. With nothing selected there is nothing to copy.
    EXPECT_EQ (0, p.box->CanPerformEdit (LClipboard::kCopy));
    EXPECT_EQ (kRefused, p.box->PerformEdit (LClipboard::kCopy));
    EXPECT_EQ (0, p.box->CanPerformEdit (LClipboard::kPaste)) << "the clipboard is empty";
    EXPECT_EQ (kRefused, p.box->PerformEdit (LClipboard::kPaste));

    p.box->SetSelection (0, 4);
    EXPECT_EQ (0, p.box->PerformEdit (LClipboard::kCopy));
    EXPECT_EQ ("hello", SystemClipboard());
    // Positions 5 to 10 are the space and "world". Cutting them leaves the caret at 5, where the
    // selection began.
    p.box->SetSelection (5, 10);
    EXPECT_EQ (0, p.box->PerformEdit (LClipboard::kCut));
    EXPECT_EQ (" world", SystemClipboard());
    EXPECT_EQ ("hello", p.Text());
    EXPECT_EQ (5, p.box->GetCaretPosition());

    p.box->SetCaretPosition (0, false);
    EXPECT_EQ (0, p.box->PerformEdit (LClipboard::kPaste));
    EXPECT_EQ (" worldhello", p.Text());
    // Six characters were inserted at 0, so the caret ends up behind them.
    EXPECT_EQ (6, p.box->GetCaretPosition());

    // Changes the system text behind the box's back, as another program would. The paste has to
    // deliver this X and not the text that was cut earlier.
    SystemClipboard() = "X";
    p.box->SetSelection (6, 10);
    EXPECT_EQ (0, p.box->PerformEdit (LClipboard::kPaste));
    EXPECT_EQ (" worldX", p.Text());
    // The selection from 6 to 10 is replaced by one character, so the caret goes to 6 + 1.
    EXPECT_EQ (7, p.box->GetCaretPosition());

    p.box->SetSelection (0, 0);
    EXPECT_EQ (0, p.box->PerformEdit (LClipboard::kDelete));
    EXPECT_EQ ("worldX", p.Text());

    // The text "worldX" has 6 characters and the paste would make it 8. It is refused as a whole
    // rather than shortened to fit.
    p.box->SetMaxLength (7);
    SystemClipboard() = "12";
    EXPECT_EQ (0, p.box->CanPerformEdit (LClipboard::kPaste));
    EXPECT_EQ (kRefused, p.box->PerformEdit (LClipboard::kPaste)) << "would exceed the maximum";
    EXPECT_EQ (kRefused, p.box->PerformEdit (7));
}

TEST (TextBoxEdit, CommandsMapToEditCodesAndTheMenuLabelsMissingEntries)
{
    // Texts are supplied for cut and paste only, so that the labels of copy and delete have to
    // fall back to their string IDs.
    TextBoxPage p ("TB", "<S><StringTable ID=\"|KZTest\"><String ID=\"EDIT_CUT\"><Locale LCID=\"9\">Cut</Locale></String>"
                         "<String ID=\"EDIT_PASTE\"><Locale LCID=\"9\">Paste</Locale></String></StringTable></S>");
    RCPtr<LMenuDescriptor> menu;
    // Called by hand inside the capture, so that the reports about absent strings end up in
    // output.
    const std::string output = CapturedStderrOf ([&] { p.box->OnAttachedToWindow(); });
    menu = p.box->GetContextMenu();
    ASSERT_NE (nullptr, menu.Get());
    ASSERT_EQ (4u, menu->GetItemCount());
    const std::pair<const char*, const char*> expected[] = {
        { "Cut", "NID_EDIT_CUT_REQ" },
        { "EDIT_COPY", "NID_EDIT_COPY_REQ" },
        { "Paste", "NID_EDIT_PASTE_REQ" },
        { "EDIT_DELETE", "NID_EDIT_DELETE_REQ" },
    };
    // Looks up every entry both by command and by label, and both must give the same position,
    // which also fixes the order of the menu.
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (i, static_cast<std::uint32_t> (menu->FindItemByCommand (expected[i].second)));
        EXPECT_EQ (static_cast<int> (i), menu->FindItemByText (expected[i].first));
    }
    EXPECT_NE (std::string::npos, output.find ("TextBox")) << "the missing entries are reported";

    MenuItemState state;
    // Returns 1 for a command the box does not handle and 0 for one it does. The second result is
    // 0 even though nothing is selected to copy.
    EXPECT_EQ (1, p.box->QueryCommandEnabled (menu, 0, "NID_OTHER", state));
    EXPECT_EQ (0, p.box->QueryCommandEnabled (menu, 0, "NID_EDIT_COPY_REQ", state));
}

//==============================================================================
TEST (TextBoxPointer, PressPlacesTheCaretAndShiftPressExtends)
{
    TextBoxPage p;
    p.Start ("hello world", 0);
    // The box starts at 10, its text 2 further; characters are 10 wide.
    p.page.Move (10 + 2 + 14, 20);
    // The point is 14 pixels into the text. The nearest boundary between characters is at 10, so
    // the caret goes to 1.
    p.page.Press (10 + 2 + 14, 20);
    p.page.Release (10 + 2 + 14, 20);
    EXPECT_EQ (1, p.box->GetCaretPosition());
    EXPECT_EQ (0, p.box->GetSelectionLength());
    // 47 pixels into the text is nearer to the boundary at 50 than to the one at 40, so the caret
    // goes to 5.
    const PointT<long> shiftPoint (10 + 2 + 47, 20);
    p.page.Move (shiftPoint.x, shiftPoint.y);
    // The Shift press is sent straight to the root control with its flag, so the window's button
    // state is set by hand before it and cleared before the release, to agree with the events.
    p.page.window.buttons |= 1;
    p.page.root->OnMouseButton (0, 1, KeyCode::kFlagShift, shiftPoint, 0);
    p.page.window.buttons &= ~1u;
    p.page.root->OnMouseButton (1, 1, KeyCode::kFlagShift, shiftPoint, 0);
    EXPECT_EQ (5, p.box->GetCaretPosition());
    // The anchor stays at 1 from the plain press and the caret is at 5, which selects characters 1
    // to 4.
    EXPECT_EQ ((std::pair { 1, 4 }), Selection (p.box));
}

// A drag selection held past an edge scrolls the text on the application's
// clock and the selection follows; back inside, the scrolling stops.
TEST (TextBoxPointer, DragPastAnEdgeScrollsTheTextAndExtendsTheSelection)
{
    TextBoxPage p;
    p.box->SetAutoScroll (0, true);
    p.Start ("abcdefghijklmnopqrstuvwxyz0123456789", 0);
    const double maxScroll = p.box->GetContentExtent().width - 196.0 + 3.0;
    // Leaves room for the first phase: 0.6 seconds at 105 pixels per second is 63 pixels, so the
    // end of the text cannot cut it short.
    ASSERT_GT (maxScroll, 100.0) << "the text must be wider than the box";
    p.page.Move (10 + 2 + 44, 20);
    // 44 pixels into the text rounds to position 4, which stays the anchor for the rest of the
    // drag.
    p.page.Press (10 + 2 + 44, 20);
    EXPECT_EQ (4, p.box->GetCaretPosition());

    // Past the right edge the pointer is clamped 20 inside the band: 21 x 5
    // pixels per second.
    p.page.Move (300, 20);
    // Read after the pointer has moved out, so that the expected offsets count from where timed
    // scrolling starts: 21, 42 and 63 pixels further.
    const double before = p.box->GetScrollOffset().x;
    const int caretBefore = p.box->GetCaretPosition();
    double lastOffset = before;
    int lastCaret = caretBefore;
    for (double t : { 0.2, 0.4, 0.6 })
    {
        p.page.SetTime (t);
        p.page.Tick();
        EXPECT_NEAR (before + 105.0 * t, p.box->GetScrollOffset().x, 1.0) << "at " << t;
        EXPECT_GT (p.box->GetScrollOffset().x, lastOffset);
        // The caret moves by whole characters, so a single tick only has to keep it from going
        // back; the loop is followed by a check that it advanced overall.
        EXPECT_GE (p.box->GetCaretPosition(), lastCaret);
        lastOffset = p.box->GetScrollOffset().x;
        lastCaret = p.box->GetCaretPosition();
    }
    EXPECT_GT (lastCaret, caretBefore) << "the selection follows the scrolled text";
    // The caret lies behind the last selected character, hence the minus one.
    EXPECT_EQ ((std::pair { 4, lastCaret - 1 }), Selection (p.box));

    // Back in the middle the text stays where it is.
    p.page.Move (10 + 100, 20);
    // Taken after the pointer is back inside, then compared after another 0.4 seconds on the
    // clock, when continued scrolling would have added about 42 pixels.
    const double held = p.box->GetScrollOffset().x;
    p.page.SetTime (1.0);
    p.page.Tick();
    EXPECT_EQ (held, p.box->GetScrollOffset().x);

    // Held far right long enough, it stops at the end of the text.
    p.page.Move (300, 20);
    // Four seconds at 105 pixels per second would be 420 pixels, more than the 36 characters of 10
    // pixels are wide, so the offset must stop at its limit.
    for (double t = 1.0; t <= 5.0; t += 0.25)
    {
        p.page.SetTime (t);
        p.page.Tick();
    }
    EXPECT_NEAR (maxScroll, p.box->GetScrollOffset().x, 0.001);
    EXPECT_EQ (36, p.box->GetCaretPosition());
    // Scrolling ends by itself at the limit, although the button is still down and the pointer
    // still outside.
    EXPECT_FALSE (p.box->IsKineticScrollActive (0));

    // Past the left edge it scrolls back to the start; the anchor stays.
    p.page.Move (0, 20);
    // Again long enough to cover the whole distance, now to the left; the offset must stop at
    // exactly 0 and not go below it.
    for (double t = 5.25; t <= 10.0; t += 0.25)
    {
        p.page.SetTime (t);
        p.page.Tick();
    }
    EXPECT_EQ (0.0, p.box->GetScrollOffset().x);
    EXPECT_EQ (0, p.box->GetCaretPosition());
    // The caret has crossed the anchor at 4, so the selection is now the four characters before
    // it.
    EXPECT_EQ ((std::pair { 0, 3 }), Selection (p.box));
    p.page.Release (0, 20);
    EXPECT_FALSE (p.box->IsKineticScrollActive (0));
}

TEST (TextBoxPointer, WithoutAutoScrollADragPastTheEdgeStaysPut)
{
    TextBoxPage p;
    // Automatic scrolling is not switched on for this box, unlike in the test above; the text and
    // the pointer positions are the same.
    p.Start ("abcdefghijklmnopqrstuvwxyz0123456789", 0);
    p.page.Move (10 + 2 + 44, 20);
    p.page.Press (10 + 2 + 44, 20);
    p.page.Move (300, 20);
    // The caret is read once the pointer is outside, so the comparison concerns only what the
    // passing time does.
    const int caret = p.box->GetCaretPosition();
    // Two seconds would move the text by 210 pixels at the speed seen above, so any scrolling
    // would be noticed.
    p.page.SetTime (2.0);
    p.page.Tick();
    EXPECT_EQ (0.0, p.box->GetScrollOffset().x);
    EXPECT_EQ (caret, p.box->GetCaretPosition());
    EXPECT_FALSE (p.box->IsKineticScrollActive (0));
    p.page.Release (300, 20);
}

} // namespace text_box_test
