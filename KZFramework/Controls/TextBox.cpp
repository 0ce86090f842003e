/*
 * Edits a line of UTF-8 text in a scrolling box, with caret, selection, clipboard, validation and
 * a cue shown while the box is empty. Positions and lengths are byte offsets into mText, and the
 * caret should stand on a character boundary. Keys, paste and the length limit build a new string
 * and pass it to ChangeText, which clears the selection and notifies listeners; the caller then
 * places the caret. SetCaretPosition measures the caret, scrolls it into view and restarts its
 * blinking. UpdateLooks turns the focus, hover, selection and cue state into looks and clip
 * regions, so it must run after any of these change.
 */
#include "Controls/TextBox.h"

#include "Application/Clipboard.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "System/KeyUtils.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <string>

namespace KZ
{

namespace
{
// The form in which text lies on the clipboard. Copy wraps text in this type and paste accepts no
// other.
typedef LWrapperStringable<StringT, &StringToString> TextObject;

// Drag auto-scroll: the band inside each edge of the text (pixels) and the
// speed per pixel of depth into it (pixels per second).
constexpr double kAutoScrollMargin = 20.0;
constexpr double kAutoScrollRate = 5.0;
constexpr KZRESULT kOutOfRange = static_cast<KZRESULT> (0x80000003);
constexpr KZRESULT kRefused = static_cast<KZRESULT> (0x80000008);

double Now() { return IApplicationServices::Get().GetSeconds(); }

// UTF-8 bytes after the first of a character have the form 10xxxxxx. In C3 A9, A9 & C0 is 80, so
// it continues a character; C3 & C0 is C0, so it starts one.
bool IsContinuationByte (char c) { return (static_cast<unsigned char> (c) & 0xC0) == 0x80; }

std::string EncodeUtf8 (int character)
{
    // Keeps the low 16 bits, so the result is one to three bytes long. 0x20AC takes the last
    // branch and gives E2 82 AC.
    const auto c = static_cast<std::uint32_t> (character) & 0xFFFF;
    std::string out;
    if (c < 0x80)
        out += static_cast<char> (c);
    else if (c < 0x800)
    {
        out += static_cast<char> (0xC0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xE0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    return out;
}

// Each coordinate + 0.5, truncated.
RgnRect PixelRect (double left, double top, double right, double bottom)
{
    auto pixel = [] (double v) { return static_cast<std::int32_t> (v + 0.5); };
    return RgnRect (pixel (left), pixel (top), pixel (right), pixel (bottom));
}

// The cast matters: std::isspace is undefined for negative values, which bytes from 0x80 up are
// where char is signed.
bool IsSpace (char c) { return std::isspace (static_cast<unsigned char> (c)) != 0; }

RCPtr<LClipboard> Clipboard() { return IApplicationServices::Get().GetApplicationClipboard(); }

// The clipboard's text; false when it holds none.
bool ClipboardText (StringT& out)
{
    RCPtr<LClipboard> clipboard = Clipboard();
    if (clipboard == nullptr)
        return false;
    RCPtr<LRefCountedObject> data = clipboard->GetData();
    // The cast gives null both for an empty clipboard and for data of another type. Empty text
    // counts as no text as well.
    const auto* text = dynamic_cast<const TextObject*> (data.Get());
    if (text == nullptr || text->IsEmpty())
        return false;
    out = *text;
    return true;
}
} // namespace

LTextBox::LTextBox (const RCPtr<LControl>& parent, const StringT& name) : LScrollView (parent, name) {}

LTextBox::~LTextBox() = default;

//==============================================================================
int LTextBox::PreviousBoundary (int position) const
{
    const char* text = mText.GetCString();
    // Steps back one byte, then over continuation bytes. In the bytes 61 C3 A9, position 3 goes to
    // 2, which continues a character, and on to 1. Position 0 stays 0.
    int p = std::max (0, position - 1);
    while (p > 0 && IsContinuationByte (text[p]))
        --p;
    return p;
}

int LTextBox::NextBoundary (int position) const
{
    const char* text = mText.GetCString();
    const int length = mText.GetLength();
    // The mirror of PreviousBoundary: in 61 C3 A9, position 1 goes to 2 and on to 3, the length.
    // It never passes the end.
    int p = std::min (length, position + 1);
    while (p < length && IsContinuationByte (text[p]))
        ++p;
    return p;
}

StringT LTextBox::Spliced (int position, int count, const StringT& insert) const
{
    // Returns a new string and leaves mText alone, so that ChangeText makes the actual change. The
    // position must not lie past the end, or std::string::replace throws; a count of 0 inserts.
    std::string text (mText.GetCString());
    text.replace (static_cast<std::size_t> (position), static_cast<std::size_t> (count), insert.GetCString());
    return StringT (text.c_str());
}

//==============================================================================
KZRESULT LTextBox::SetSelection (int first, int last)
{
    // Here last is inclusive: (2, 4) and (4, 2) both give start 2 and count 3, with the anchor at
    // 2. A first of -1 clears the selection, and (0, -1) selects the whole text. An end at or past
    // the text's length is refused, not clipped.
    const int length = mText.GetLength();
    int start = mSelectionStart;
    int count = mSelectionLength;
    if (first == -1)
    {
        start = 0;
        count = 0;
        mSelectionAnchor = 0;
    }
    else if (first < -1)
        return KZ_S_FALSE;
    else if (first == 0 && last == -1)
    {
        start = 0;
        count = length;
        mSelectionAnchor = 0;
    }
    else if (first < length && last >= 0 && last < length)
    {
        start = std::min (first, last);
        count = std::abs (last - first) + 1;
        mSelectionAnchor = start;
    }
    else
        return KZ_S_FALSE;
    if (start == mSelectionStart && count == mSelectionLength)
        return KZ_S_FALSE;
    mSelectionStart = start;
    mSelectionLength = count;
    UpdateLooks();
    return KZ_OK;
}

void LTextBox::SetSelectionRange (int start, int count, int anchor)
{
    // Takes a start and a byte count, unlike SetSelection, and does not check the start against
    // the text. The looks are refreshed only on a real change, but the anchor is stored each time.
    const int newCount = std::max (0, count);
    if (start != mSelectionStart || newCount != mSelectionLength)
    {
        mSelectionStart = start;
        mSelectionLength = newCount;
        UpdateLooks();
    }
    mSelectionAnchor = anchor;
}

void LTextBox::GetSelection (int& first, int& last) const
{
    first = mSelectionStart;
    // Inclusive, to match SetSelection: start 2 with length 3 gives 2 and 4. An empty selection
    // gives a last one below first.
    last = mSelectionStart + mSelectionLength - 1;
}

KZRESULT LTextBox::SetCaretPosition (int position, bool force)
{
    // The caret stands between bytes, so the position after the last one, equal to the length, is
    // valid.
    if (position < 0 || position > mText.GetLength())
        return kOutOfRange;
    // Callers force the update after the text has changed, since the same offset may then lie at
    // another x. The result is still KZ_S_FALSE if the offset did not move.
    const bool same = position == mCaretPosition;
    if (same && ! force)
    {
        if (mSelectionLength == 0)
            mSelectionAnchor = mCaretPosition;
        return KZ_S_FALSE;
    }
    // With nothing selected the anchor follows the caret, ready for the next extension. With a
    // selection it stays, which is why ExtendSelectionTo sets the range before it moves the caret.
    if (mSelectionLength == 0)
        mSelectionAnchor = position;
    mCaretPosition = position;
    // The rectangle must be computed first, because ScrollCaretIntoView reads it. The caret is
    // then shown for half a second before it blinks, so it stays visible while it moves.
    ComputeCaretRect();
    ScrollCaretIntoView();
    mCaretShown = true;
    mNextBlinkTime = Now() + 0.5;
    if (mCreated)
        Invalidate();
    return same ? KZ_S_FALSE : KZ_OK;
}

void LTextBox::ExtendSelectionTo (int position)
{
    // The anchor is the fixed end. With the anchor at 5, position 2 selects start 2, count 3;
    // moving on to 7 selects start 5, count 2.
    const int low = std::min (mSelectionAnchor, position);
    SetSelectionRange (low, std::abs (position - mSelectionAnchor), mSelectionAnchor);
    SetCaretPosition (position, false);
}

int LTextBox::GetPreviousWordStart() const
{
    if (mCaretPosition == 0)
        return 0;
    const char* text = mText.GetCString();
    // Skips spaces to the left, then the word before them, and stops on the space in front of it,
    // hence the + 1 below. In "ab cd" the caret at 5 goes to 3, and from 3 to 0.
    int i = mCaretPosition - 1;
    while (i > 0 && IsSpace (text[i]))
        --i;
    while (i > 0 && ! IsSpace (text[i]))
        --i;
    return IsSpace (text[i]) ? i + 1 : i;
}

int LTextBox::GetNextWordStart() const
{
    const int length = mText.GetLength();
    if (mCaretPosition >= length)
        return length;
    const char* text = mText.GetCString();
    // Skips spaces, one word and the spaces after it. In "ab  cd" the caret at 0 goes to 4. From a
    // space the following word is passed too: in " ab cd", 0 goes to 4.
    int i = mCaretPosition;
    while (i < length && IsSpace (text[i]))
        ++i;
    while (i < length && ! IsSpace (text[i]))
        ++i;
    while (i < length && IsSpace (text[i]))
        ++i;
    return i;
}

//==============================================================================
KZRESULT LTextBox::ChangeText (const StringT& text, bool resetCaret)
{
    // Any result but KZ_OK ends here, with no notification and with caret and selection as they
    // were. Callers rely on this and move the caret only after KZ_OK, except ReplaceSelection.
    if (LControl::SetText (text) != KZ_OK)
        return KZ_S_FALSE;
    mModified = true;
    if (RCPtr<LLook> look = HasLook (0) ? GetLook (0) : RCPtr<LLook>())
        if (look->GetFontText() != nullptr)
        {
            // The extent sets the limit in GetMaxScrollX, so it must be renewed before the caret
            // is moved and scrolled into view.
            const SizeT<long> extent = look->GetFontText()->GetExtent();
            SetClientExtent (static_cast<double> (extent.width), static_cast<double> (extent.height));
        }
    // The selection's offsets belong to the old text, so it goes first. The + 1 passed to
    // PreviousBoundary below lets a position that is already a boundary stand: with 61 C3 A9, a
    // caret at 9 becomes 3, while one at 2 falls back to 1.
    ClearSelection();
    // A caret left past the end, or inside a character, of the new text
    // would make every later edit work on the wrong bytes.
    if (resetCaret)
        SetCaretPosition (0, true);
    else if (mCaretPosition > mText.GetLength() || (mCaretPosition > 0 && IsContinuationByte (mText.GetCString()[mCaretPosition])))
        SetCaretPosition (std::min (mCaretPosition, mText.GetLength()) > 0
                              ? PreviousBoundary (std::min (mCaretPosition, mText.GetLength()) + 1)
                              : 0,
                          true);
    ScrollCaretIntoView();
    // Setting the cue again also refreshes the looks, so the cue goes or comes back as the text
    // fills or empties.
    SetCueText (mCueText);
    // Listeners run before the calling edit function has placed its final caret, so they may still
    // see the caret's former position.
    Distribute (LNotification::Create ("NID_TEXTBOX_TEXT_CHANGE", static_cast<LControl*> (this)));
    return KZ_OK;
}

KZRESULT LTextBox::InsertCharacter (int character)
{
    // The change notification may lead a listener to release this control.
    RCPtr<LControl> keep (this);
    // Removing the selection and inserting the character both happen in this copy, so listeners
    // are told of one change, not two.
    std::string copy (mText.GetCString());
    if (mSelectionLength > 0)
    {
        const int start = mSelectionStart;
        copy.erase (static_cast<std::size_t> (start), static_cast<std::size_t> (mSelectionLength));
        SetCaretPosition (start, false);
        ClearSelection();
    }
    const int caret = mCaretPosition;
    std::size_t inserted = 0;
    // A maximum of 0 means no limit. The length is in bytes and is taken after the selection has
    // been removed, so typing over a selection works in a full box: with a maximum of 5 and 2 of 5
    // bytes selected, 3 is below 5.
    if (mMaxLength == 0 || static_cast<int> (copy.size()) < mMaxLength)
    {
        if (caret < 0 || caret > static_cast<int> (copy.size()))
        {
            KZ_ASSERT (false);
            return KZ_S_FALSE;
        }
        const std::string bytes = EncodeUtf8 (character);
        copy.insert (static_cast<std::size_t> (caret), bytes);
        inserted = bytes.size();
    }
    if (ChangeText (StringT (copy.c_str()), false) != KZ_OK)
        return KZ_S_FALSE;
    // The caret moves over every byte of the character, not one.
    SetCaretPosition (caret + static_cast<int> (inserted), true);
    return KZ_OK;
}

KZRESULT LTextBox::DeleteRange (int position, int count)
{
    // Checked here because Spliced would throw for a start past the end.
    if (position < 0 || count < 0 || position + count > mText.GetLength())
    {
        KZ_ASSERT (false);
        return KZ_S_FALSE;
    }
    if (ChangeText (Spliced (position, count, StringT()), false) != KZ_OK)
        return KZ_S_FALSE;
    // Forced, because after a forward delete the caret's offset is unchanged although the text
    // around it is not.
    SetCaretPosition (position, true);
    return KZ_OK;
}

KZRESULT LTextBox::DeleteSelection()
{
    if (mSelectionLength <= 0)
        return KZ_S_FALSE;
    return DeleteRange (mSelectionStart, mSelectionLength);
}

KZRESULT LTextBox::ReplaceSelection (const StringT& text)
{
    if (mSelectionLength <= 0)
        return kRefused;
    const int inserted = text.GetLength();
    // Counts what the text will be afterwards. With a maximum of 10, 10 bytes and 4 of them
    // selected, 4 new bytes fit and 5 are refused.
    if (mMaxLength > 0 && mText.GetLength() - mSelectionLength + inserted > mMaxLength)
        return kRefused;
    // Saved now, because ChangeText clears the selection before the caret is placed.
    const int start = mSelectionStart;
    const StringT replaced = Spliced (start, mSelectionLength, text);
    const KZRESULT result = ChangeText (replaced, false);
    SetCaretPosition (start + inserted, true);
    ClearSelection();
    return result;
}

void LTextBox::SetMaxLength (int length)
{
    mMaxLength = length;
    if (length > 0 && mText.GetLength() > length)
    {
        // Cut on a character boundary, never inside a sequence.
        int end = length;
        // With the bytes 61 C3 A9 and a limit of 2, byte 2 continues a character, so the cut moves
        // back to 1 and leaves only 61.
        while (end > 0 && IsContinuationByte (mText.GetCString()[end]))
            --end;
        if (ChangeText (mText.Mid (0, end), false) == KZ_OK)
            SetCaretPosition (mText.GetLength(), true);
    }
}

//==============================================================================
RCPtr<LTextValidationParams> LTextBox::ValidateText()
{
    RCPtr<LControl> keep (this);
    // Handlers work on this shared object: they may mark it invalid or rewrite its text. A
    // rewritten text is taken over only while it is marked valid, and the second notification goes
    // out after that.
    RCPtr<LTextValidationParams> params (new LTextValidationParams (mText));
    Distribute (LNotification::Create ("NID_TEXTBOX_VALIDATING", params.Get()));
    if (params->valid && params->text != mText)
        ChangeText (params->text, false);
    if (params->valid)
        Distribute (LNotification::Create ("NID_TEXTBOX_VALIDATED", params.Get()));
    return params;
}

bool LTextBox::CanReleaseFocus (bool)
{
    // Each question runs the full validation with its notifications and may change the text; an
    // invalid text answers no.
    return ValidateText()->valid;
}

KZRESULT LTextBox::SetFocus (bool forward)
{
    if (mHasFocus)
        ValidateText();
    return LControl::SetFocus (forward);
}

//==============================================================================
int LTextBox::CanPerformEdit (int code)
{
    switch (code)
    {
        case LClipboard::kDelete:
        case LClipboard::kCut:
        case LClipboard::kCopy:
            return mSelectionLength > 0 ? 1 : 0;
        case LClipboard::kPaste:
            break;
        default:
            KZ_ASSERT (false);
            break;
    }
    StringT text;
    if (! ClipboardText (text))
        return 0;
    // The selected bytes will be replaced, so they do not count: 8 bytes with 3 selected and 5 on
    // the clipboard need room for 10.
    return (mMaxLength == 0 || mMaxLength >= mText.GetLength() + text.GetLength() - mSelectionLength) ? 1 : 0;
}

KZRESULT LTextBox::PerformEdit (int code)
{
    RCPtr<LControl> keep (this);
    switch (code)
    {
        case LClipboard::kCopy:
        case LClipboard::kCut:
        {
            if (mSelectionLength <= 0)
                return kRefused;
            // Copied first, because for a cut the selection is deleted right after.
            if (RCPtr<LClipboard> clipboard = Clipboard())
                clipboard->SetData (RCPtr<LRefCountedObject> (new TextObject (mText.Mid (mSelectionStart, mSelectionLength))));
            if (code == LClipboard::kCut)
                DeleteSelection();
            return KZ_OK;
        }
        case LClipboard::kDelete:
            if (mSelectionLength <= 0)
                return kRefused;
            DeleteSelection();
            return KZ_OK;
        case LClipboard::kPaste:
        {
            StringT text;
            if (! ClipboardText (text))
                return kRefused;
            if (mSelectionLength > 0)
                return ReplaceSelection (text);
            if (mMaxLength > 0 && mText.GetLength() + text.GetLength() > mMaxLength)
                return kRefused;
            // Kept, because ChangeText may move the caret. Pasting 4 bytes at 3 then leaves it at
            // 7.
            const int caret = mCaretPosition;
            if (ChangeText (Spliced (caret, 0, text), false) != KZ_OK)
                return kRefused;
            SetCaretPosition (caret + text.GetLength(), true);
            return KZ_OK;
        }
        default:
            return kRefused;
    }
}

int LTextBox::QueryCommandEnabled (const RCPtr<LMenuDescriptor>&, int, const StringT& command, MenuItemState& state)
{
    const std::pair<const char*, int> commands[] = {
        { "NID_EDIT_COPY_REQ", LClipboard::kCopy },
        { "NID_EDIT_CUT_REQ", LClipboard::kCut },
        { "NID_EDIT_DELETE_REQ", LClipboard::kDelete },
        { "NID_EDIT_PASTE_REQ", LClipboard::kPaste },
    };
    for (const auto& [name, code] : commands)
        if (command == name)
        {
            // Returns 0 for one of these four commands, with the state filled in, and 1 for any
            // other, with the state untouched.
            RCPtr<LClipboard> clipboard = Clipboard();
            state.enabled = clipboard != nullptr && clipboard->IsEditCommandEnabled (code);
            return 0;
        }
    return 1;
}

//==============================================================================
KZRESULT LTextBox::ProcessKey (const RCPtr<LKeyParam>& param)
{
    if (param == nullptr)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    const KeyCode key = param->key;
    // KZ_OK means that the key was used up here, KZ_S_FALSE that it is left to others. Characters
    // are inserted in this branch; editing and movement come as virtual keys below.
    if (! key.IsVirtualKey())
    {
        const int character = key.GetCharacter();
        if (character == 9 || ! std::iswprint (static_cast<wint_t> (character)))
            return KZ_S_FALSE;
        if (! characterFilter.IsEmpty())
        {
            const std::string one = EncodeUtf8 (character);
            // The list either names the allowed characters or the barred ones, depending on
            // filterAllows. With "0123456789" and filterAllows true, an "a" is not found, so it is
            // swallowed: KZ_OK without an insertion.
            const bool found = characterFilter.Find (StringT (one.c_str())) >= 0;
            if (found != filterAllows)
                return KZ_OK;
        }
        InsertCharacter (character);
        return KZ_OK;
    }
    const int vk = key.GetVirtualKey();
    // The combinations below are compared exactly, so an added Alt or Cmd makes all four of them
    // false.
    const std::int32_t mods = key.code & (KeyCode::kCtrl | KeyCode::kShift | KeyCode::kAlt | KeyCode::kCmd);
    const int length = mText.GetLength();
    const bool none = mods == 0;
    const bool shift = mods == KeyCode::kShift;
    const bool ctrl = mods == KeyCode::kCtrl;
    const bool ctrlShift = mods == (KeyCode::kCtrl | KeyCode::kShift);

    // A selection takes precedence over the given range. A count of 0, as for backspace at the
    // start, changes nothing but still uses up the key.
    auto deleteSelectionOr = [&] (int position, int count) {
        if (mSelectionLength > 0)
            DeleteRange (mSelectionStart, mSelectionLength);
        else if (count > 0)
            DeleteRange (position, count);
        return KZ_OK;
    };
    // The selection between the anchor (the caret when nothing is
    // selected) and the caret's new place.
    auto extendTo = [&] (int position) {
        const int anchor = mSelectionLength > 0 ? mSelectionAnchor : mCaretPosition;
        SetSelectionRange (std::min (anchor, position), std::abs (anchor - position), anchor);
        SetCaretPosition (position, false);
    };

    switch (vk)
    {
        case VKEY_LEFT:
        case VKEY_RIGHT:
        {
            const bool left = vk == VKEY_LEFT;
            if (none)
            {
                ClearSelection();
                // At either end the caret stays put, yet the selection is dropped and the key is
                // used up.
                if (left ? mCaretPosition > 0 : mCaretPosition < length)
                    SetCaretPosition (left ? PreviousBoundary (mCaretPosition) : NextBoundary (mCaretPosition), false);
                return KZ_OK;
            }
            if (shift)
            {
                if (left ? mCaretPosition > 0 : mCaretPosition < length)
                    extendTo (left ? PreviousBoundary (mCaretPosition) : NextBoundary (mCaretPosition));
                return KZ_OK;
            }
            if (ctrl)
            {
                ClearSelection();
                SetCaretPosition (left ? GetPreviousWordStart() : GetNextWordStart(), false);
                return KZ_OK;
            }
            if (ctrlShift)
            {
                ExtendSelectionTo (left ? GetPreviousWordStart() : GetNextWordStart());
                return KZ_OK;
            }
            return KZ_S_FALSE;
        }
        case VKEY_UP:
        case VKEY_DOWN:
            // One line has nothing above or below it, so these keys move nothing;
            // mKeepsVerticalKeys decides whether they are swallowed or left to others.
            if (none || shift || ctrl || ctrlShift)
                return mKeepsVerticalKeys ? KZ_OK : KZ_S_FALSE;
            return KZ_S_FALSE;
        case VKEY_HOME:
        case VKEY_END:
        {
            const bool home = vk == VKEY_HOME;
            if (none)
            {
                ClearSelection();
                SetCaretPosition (home ? 0 : length, false);
                return KZ_OK;
            }
            if (shift)
            {
                if (home ? mCaretPosition >= 1 : mCaretPosition < length)
                    extendTo (home ? 0 : length);
                return KZ_OK;
            }
            return KZ_S_FALSE;
        }
        case VKEY_BACK:
            if (! none)
                return KZ_S_FALSE;
            // The count is a whole character in bytes: with 61 C3 A9 and the caret at 3, the range
            // is position 1, count 2.
            return deleteSelectionOr (PreviousBoundary (mCaretPosition), mCaretPosition - PreviousBoundary (mCaretPosition));
        case VKEY_DELETE:
            // Without a selection, Shift+Delete works like backspace, plain Delete removes the
            // next character and Ctrl+Delete removes everything up to the end.
            if (shift)
                return deleteSelectionOr (PreviousBoundary (mCaretPosition), mCaretPosition - PreviousBoundary (mCaretPosition));
            if (none)
                return deleteSelectionOr (mCaretPosition, NextBoundary (mCaretPosition) - mCaretPosition);
            if (ctrl)
                return deleteSelectionOr (mCaretPosition, length - mCaretPosition);
            return KZ_S_FALSE;
        case VKEY_RETURN:
            // Valid text lets Return go on to others; invalid text swallows it.
            if (none)
                return ValidateText()->valid ? KZ_S_FALSE : KZ_OK;
            return KZ_S_FALSE;
        default:
            break;
    }
    // Such a key's text comes in through the character branch above, so the virtual key itself is
    // only used up. With Ctrl, Alt or Cmd it is left free for shortcuts.
    const bool typedKey = vk == VKEY_SPACE || (vk >= VKEY_0 && vk <= VKEY_9) || (vk >= VKEY_A && vk <= VKEY_Z);
    if (typedKey && (mods & (KeyCode::kCtrl | KeyCode::kAlt | KeyCode::kCmd)) == 0)
        return KZ_OK;
    return KZ_S_FALSE;
}

//==============================================================================
RectT<double> LTextBox::GetTextRect() const
{
    RCPtr<LLook> look = HasLook (0) ? GetLook (0) : RCPtr<LLook>();
    if (look == nullptr || look->GetFontText() == nullptr)
        return RectT<double>();
    // The position comes from the look and the size from its text box. The rectangle is the
    // visible text area and does not move with the scroll offset.
    const PointT<std::int32_t>& origin = look->GetTextOrigin();
    return RectT<double> (origin.x, origin.y, look->GetFontText()->boxWidth, look->GetFontText()->boxHeight);
}

double LTextBox::MeasureWidth (int bytes) const
{
    if (bytes <= 0)
        return 0.0;
    RCPtr<LMeasurementRenderer> measurer = FrameworkApp::FindMeasurementRenderer();
    if (measurer == nullptr || mFont == nullptr)
        return 0.0;
    // Measures the text from its start up to this byte, without scrolling. Callers subtract
    // mScrollOffset where they need a place on screen.
    return measurer->MeasureText (mText.Mid (0, bytes), ConstRCPtr<LFont> (mFont.Get())).width;
}

void LTextBox::ComputeCaretRect()
{
    const RectT<double> textRect = GetTextRect();
    RCPtr<LLook> look = HasLook (0) ? GetLook (0) : RCPtr<LLook>();
    RectT<float> line;
    if (look != nullptr && look->GetFontText() != nullptr && look->GetFontText()->GetLineCount() > 0)
        line = look->GetFontText()->GetLineRect (0);
    // Kept in unscrolled coordinates; RenderContent subtracts the scroll offset. The line sits one
    // pixel left of the boundary: an area at x 4 and a prefix 30 wide give 33.
    mCaretRect.x = static_cast<float> (textRect.x + line.x + MeasureWidth (mCaretPosition) - 1.0);
    mCaretRect.y = static_cast<float> (textRect.y + line.y);
    mCaretRect.width = 1.0f;
    mCaretRect.height = mFont != nullptr ? mFont->GetHeight() : line.height;
}

int LTextBox::HitTest (PointT<double> point) const
{
    const RectT<double> textRect = GetTextRect();
    // Clamped to the visible area first, then shifted by the scroll offset to match the unscrolled
    // widths below.
    point.x = std::clamp (point.x, textRect.x, textRect.x + textRect.width) + mScrollOffset.x;
    // Walks the character boundaries; a point nearer a boundary's right
    // neighbour lands after that character.
    const int length = mText.GetLength();
    int previous = 0;
    double previousX = textRect.x;
    for (int p = 0; p < length;)
    {
        const int next = NextBoundary (p);
        // The middle of each character decides: for one reaching from 10 to 18, x 13 gives the
        // boundary before it and 15 the one after. Past the last character the result is the
        // length.
        const double nextX = textRect.x + MeasureWidth (next);
        if (point.x < nextX)
            return point.x < (previousX + nextX) / 2.0 ? previous : next;
        previous = next;
        previousX = nextX;
        p = next;
    }
    return length;
}

void LTextBox::ScrollCaretIntoView()
{
    // While SetScrollOffset runs, its selection update moves the caret and comes back here; the
    // flag stops that circle. A running kinetic scroll is not disturbed either.
    if (! mAutoScrollX || IsKineticScrollActive (0) || IsKineticScrollActive (1) || mScrollUpdateRunning)
        return;
    const RectT<double> textRect = GetTextRect();
    // Leaves 3 pixels beyond the caret on the side it left by. With an area from 0 to 100 and a
    // caret at 149, 1 wide, the offset becomes 149 + 1 + 3 - 100 = 53.
    const double sx = mScrollOffset.x;
    double newX;
    if (textRect.x > mCaretRect.x - sx)
        newX = std::max (0.0, mCaretRect.x - 3.0);
    else if (mCaretRect.x + mCaretRect.width - sx > textRect.x + textRect.width)
        newX = mCaretRect.x + mCaretRect.width + 3.0 - (textRect.x + textRect.width);
    else
        return;
    // With the text inset in the box the caret at the start lies left of the
    // text area: a text that fits never scrolls, nor one past its end.
    newX = std::clamp (newX, 0.0, GetMaxScrollX());
    if (newX == mScrollOffset.x)
        return;
    SetScrollOffset (PointT<double> (newX, mScrollOffset.y));
    ComputeCaretRect();
    UpdateLooks();
}

KZRESULT LTextBox::SetScrollOffset (const PointT<double>& offset)
{
    if (mScrollUpdateRunning)
        return KZ_S_FALSE;
    // Set across the whole update, because extending the selection below moves the caret, which
    // would otherwise scroll again.
    mScrollUpdateRunning = true;
    const KZRESULT result = LScrollView::SetScrollOffset (offset);
    // Drag scrolling ends at either end of the text.
    if (IsKineticScrollActive (0) && (mScrollOffset.x <= 0.0 || mScrollOffset.x >= GetMaxScrollX()))
        StopKineticScroll (0);
    const RCPtr<LControl> top = GetTopControl();
    const RCPtr<LRootWindow> window = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>();
    if (mDragging[0] && window != nullptr)
    {
        // The text moved under a still pointer: the selection follows it.
        const PointT<std::int32_t> pointer = window->GetMousePosition();
        ExtendSelectionTo (HitTest (MapPointFrom (nullptr, PointT<double> (pointer.x, pointer.y))));
    }
    else
        UpdateLooks();
    mScrollUpdateRunning = false;
    return result;
}

double LTextBox::GetMaxScrollX() const
{
    const double textWidth = GetTextRect().width;
    // The 3 matches the margin in ScrollCaretIntoView: a text 150 wide in an area of 100 scrolls
    // up to 53. A text that fits gives 0.
    return mClientExtent.width > textWidth ? mClientExtent.width - textWidth + 3.0 : 0.0;
}

void LTextBox::SetAutoScroll (int axis, bool on)
{
    // Only the horizontal setting is stored; axis 1 is accepted without effect.
    if (axis == 0)
        mAutoScrollX = on;
    else if (axis != 1)
        KZ_ASSERT (false);
}

//==============================================================================
void LTextBox::UpdateLooks()
{
    if (! mCreated && GetLookCount() == 0)
        return;
    if (! IsEnabled (true))
    {
        ClearLookClipRegions();
        SelectLook (6);
        return;
    }
    // A drag counts as hovering even when the pointer has left the box. The base look is 0 or,
    // when hot, 1; with focus it is 3 or 4. Look 6 serves the disabled box, 2 and 9 the cue, 10
    // and 11 the selection.
    const bool hot = mMouseOver || mDragging[0];
    const int base = mHasFocus ? (hot ? 4 : 3) : (hot ? 1 : 0);
    if (! mHasFocus && mText.IsEmpty() && ! mCueText.IsEmpty())
    {
        RCPtr<LLook> cue = HasLook (9) ? GetLook (9) : RCPtr<LLook>();
        if (cue == nullptr || cue->GetFontText() == nullptr)
        {
            KZ_ASSERT (false);
            return;
        }
        RectT<double> area = GetTextRect();
        // Narrowed to the cue's own first line, since the area was measured from look 0.
        if (cue->GetFontText()->GetLineCount() > 0)
            area.width = cue->GetFontText()->GetLineRect (0).width;
        RgnLight region;
        region.AddRect (PixelRect (area.x, area.y, area.x + area.width, area.y + area.height));
        // Look 9 is confined to the cue's area and look 2 to everything outside it, so the two do
        // not overlap.
        SetLookClipRegion (9, region);
        SetLookClipRegionExcluding (2, 9);
        SelectLook (2);
        SetLookWeight (9, false, 1.0f);
        return;
    }
    if (mHasFocus && mSelectionLength > 0)
    {
        const int overlay = hot ? 11 : 10;
        const RectT<double> textRect = GetTextRect();
        // Moves the selection into visible coordinates, then cuts it to the text area. With the
        // area from 10 to 110, a scroll of 50 and widths 40 and 130, the ends 0 and 90 become 10
        // and 90. A selection scrolled wholly out of sight leaves the region empty.
        const double left = textRect.x + MeasureWidth (mSelectionStart) - mScrollOffset.x;
        const double right = textRect.x + MeasureWidth (mSelectionStart + mSelectionLength) - mScrollOffset.x;
        const double x0 = std::max (left, textRect.x);
        const double x1 = std::min (right, textRect.x + textRect.width);
        RgnLight region;
        if (x1 > x0)
            region.AddRect (PixelRect (x0, textRect.y, x1, textRect.y + textRect.height));
        if (HasLook (overlay))
        {
            SetLookClipRegion (overlay, region);
            SetLookClipRegionExcluding (base, overlay);
        }
        SelectLook (base);
        if (HasLook (overlay))
            SetLookWeight (overlay, false, 1.0f);
        return;
    }
    // Drops the regions left over from an earlier cue or selection, which would otherwise still
    // cut the looks.
    ClearLookClipRegions();
    SelectLook (base);
}

KZRESULT LTextBox::SetCueText (const StringT& cue)
{
    // Stored before the checks, because ChangeText passes the stored cue in again after each
    // change.
    mCueText = cue;
    if (cue.IsEmpty())
        return KZ_S_FALSE;
    if (! HasLook (9))
    {
        KZ_ASSERT (false);
        return KZ_S_FALSE;
    }
    GetLook (9)->SetText (cue);
    UpdateLooks();
    return KZ_OK;
}

//==============================================================================
void LTextBox::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    RCPtr<LControl> keep (this);
    const std::uint32_t before = param->oldConditions;
    const std::uint32_t after = param->newConditions;
    // The exclusive or leaves the bits that differ; testing them against the new value tells a
    // gain from a loss.
    const std::uint32_t changed = before ^ after;
    const bool leftDragEnded = (before & LConditionsParam::kLeftDrag) != 0 && (after & LConditionsParam::kLeftDrag) == 0;
    if ((changed & LConditionsParam::kHasFocus) != 0 && (after & LConditionsParam::kHasFocus) != 0)
    {
        if (RCPtr<LRootWindow> root = IApplicationServices::Get().GetRootWindow (0))
            root->SetTextInputActive (true, RCPtr<LControl> (this), 0);
        ScrollCaretIntoView();
        UpdateLooks();
        mNextBlinkTime = Now() + 0.5;
        Invalidate();
        // The flag pairs each registration with one removal, even if the same focus state is
        // reported twice.
        if (! mIdleHeld)
        {
            mIdleHeld = true;
            RegisterForIdle();
        }
    }
    else if ((changed & LConditionsParam::kHasFocus) != 0)
    {
        if (RCPtr<LRootWindow> root = IApplicationServices::Get().GetRootWindow (0))
            root->SetTextInputActive (false, RCPtr<LControl> (this), 0);
        if (mIdleHeld)
        {
            mIdleHeld = false;
            UnregisterForIdle();
        }
        mCaretShown = false;
        // Without focus the box shows its text from the start again.
        SetScrollOffset (PointT<double> (0.0, 0.0));
        UpdateLooks();
        Invalidate();
    }
    else
    {
        if ((changed & LConditionsParam::kHover) != 0 && (after & LConditionsParam::kHover) != 0)
            SetCursor (IApplicationServices::Get().LoadCursor ("UI_CURSOR_IBEAM"));
        if (leftDragEnded)
        {
            // Otherwise a scroll started near an edge by OnMouseMoved would run on after the
            // button is released.
            StopKineticScroll (0);
            StopKineticScroll (1);
        }
    }
    if ((changed & (LConditionsParam::kHasFocus | LConditionsParam::kEnabled | LConditionsParam::kHover)) != 0 || leftDragEnded)
        UpdateLooks();
}

void LTextBox::ProcessIdle()
{
    if (! mHasFocus)
        return;
    const double now = Now();
    // The caret is shown for 0.5 seconds and hidden for 0.3. SetCaretPosition moves this time
    // forward, so blinking waits while the user types.
    if (now < mNextBlinkTime)
        return;
    mCaretShown = ! mCaretShown;
    mNextBlinkTime = now + (mCaretShown ? 0.5 : 0.3);
    Invalidate();
}

KZRESULT LTextBox::RenderContent (const RCPtr<LRenderer>& renderer)
{
    if (! mHasFocus || ! mCaretShown || renderer == nullptr)
        return KZ_OK;
    const float x = mCaretRect.x - static_cast<float> (mScrollOffset.x);
    const float y = mCaretRect.y - static_cast<float> (mScrollOffset.y);
    // Reads the look's colour under the caret, to draw the line in a shade that stands out from
    // it.
    const std::uint32_t colour = GetLookColorAt (PointT<double> (std::floor (x + 0.5f), std::floor (y + 0.5f)),
                                                 GetActiveLookIndex());
    // The sum runs from 0 to 765. White gives 765 and a black caret; 0x204080 gives 32 + 64 + 128
    // = 224 and a white one.
    const int sum = static_cast<int> ((colour >> 16) & 0xFF) + static_cast<int> ((colour >> 8) & 0xFF)
                    + static_cast<int> (colour & 0xFF);
    renderer->DrawLine (PointT<float> (x, y), PointT<float> (x, y + mCaretRect.height),
                        Color::FromARGB (sum > 386 ? 0xFF000000u : 0xFFFFFFFFu), 1.0f);
    return KZ_OK;
}

//==============================================================================
void LTextBox::OnLeftButtonDown (const RCPtr<LMouseButtonParam>& param)
{
    if (param == nullptr)
        return;
    const PointT<std::int32_t> p = param->GetPoint();
    const int index = HitTest (PointT<double> (p.x, p.y));
    if ((param->modifiers & KeyCode::kFlagShift) != 0)
        ExtendSelectionTo (index);
    else
    {
        ClearSelection();
        SetCaretPosition (index, false);
        // A drag that follows extends the selection from here; with Shift held the earlier anchor
        // stays in force.
        mSelectionAnchor = index;
    }
}

void LTextBox::OnMouseMoved (const RCPtr<LPointWithModifiersParam>& param)
{
    if (param == nullptr || ! mDragging[0])
        return;
    const RectT<double> textRect = GetTextRect();
    const PointT<std::int32_t> p = param->GetPoint();
    // A pointer outside the box counts as being at the nearer edge, which also bounds the scroll
    // speed below.
    const double x = std::clamp (static_cast<double> (p.x), textRect.x, textRect.x + textRect.width);
    ExtendSelectionTo (HitTest (PointT<double> (x, p.y)));
    if (! mAutoScrollX)
        return;
    // Near an edge the text scrolls under the pointer, faster the closer it
    // gets; the selection follows from SetScrollOffset.
    const double right = textRect.x + textRect.width - kAutoScrollMargin;
    // Speed grows with depth into the band and is negative towards the left. At the right edge it
    // is (20 + 1) * 5 = 105, at the left edge (-20 + 1) * 5 = -95.
    const double left = textRect.x + kAutoScrollMargin;
    if (x > right)
        StartKineticScroll (0, nullptr, (x - right + 1.0) * kAutoScrollRate, GetMaxScrollX(), 0.0);
    else if (x < left)
        StartKineticScroll (0, nullptr, (x - left + 1.0) * kAutoScrollRate, GetMaxScrollX(), 0.0);
    else
        StopKineticScroll (0);
}

void LTextBox::OnLeftClicked (const RCPtr<LMouseButtonParam>& param)
{
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // Only a double click or a click with Ctrl goes on to select a word.
    if (param->isDoubleClick == 0 && (param->modifiers & KeyCode::kFlagCtrl) == 0)
        return;
    // With the selection cleared, the next call moves the anchor along with the caret to the
    // word's start. GetNextWordStart then searches from that caret, so the order matters.
    ClearSelection();
    SetCaretPosition (GetPreviousWordStart(), false);
    int end = GetNextWordStart();
    // Takes the spaces after the word off again. In "one two six" with the caret at 5, the start
    // is 4 and the end goes from 8 to 7, which selects "two".
    while (end > mCaretPosition && IsSpace (mText.GetCString()[end - 1]))
        --end;
    ExtendSelectionTo (end);
}

//==============================================================================
void LTextBox::BuildContextMenu()
{
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    RCPtr<LStringTable> table = factory != nullptr ? factory->GetApplicationStringTable() : RCPtr<LStringTable>();
    if (table == nullptr)
        return;
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    // The commands are the same four that QueryCommandEnabled answers for, so a change here needs
    // one there.
    const std::pair<const char*, const char*> items[] = {
        { "EDIT_CUT", "NID_EDIT_CUT_REQ" },
        { "EDIT_COPY", "NID_EDIT_COPY_REQ" },
        { "EDIT_PASTE", "NID_EDIT_PASTE_REQ" },
        { "EDIT_DELETE", "NID_EDIT_DELETE_REQ" },
    };
    for (const auto& [id, command] : items)
    {
        StringT text;
        // A missing entry still gives a usable item, labelled with its id.
        if (! table->GetString (id, text))
        {
            KZ_ASSERT (false);
            text = id;
        }
        menu->AppendItem (text, command, true, false);
    }
    SetContextMenu (menu);
}

KZRESULT LTextBox::OnAttachedToWindow()
{
    BuildContextMenu();
    return KZ_OK;
}

KZRESULT LTextBox::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    // Applying the descriptor may replace the text. If the string table has a "LABEL", the saved
    // text is put back and the label becomes the cue.
    const StringT current = mText;
    const KZRESULT result = LScrollView::ApplyDescriptor (descriptor);
    StringT label;
    if (RCPtr<LStringTable> table = GetStringTable())
        if (table->GetString ("LABEL", label))
        {
            SetText (current);
            SetCueText (label);
        }
    return result;
}

KZRESULT LTextBox::Initialize()
{
    const KZRESULT result = LScrollView::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    KZ_ASSERT (mLooks.GetCount() == mLookWeights.GetCount());
    KZ_ASSERT (GetLookCount() > 0);
    // Caret, hit testing and scrolling take their geometry from the text of look 0; without it
    // GetTextRect is empty.
    KZ_ASSERT (HasLook (0) && GetLook (0)->GetFontText() != nullptr);
    SetTextScrolls (true);
    ComputeCaretRect();
    UpdateLooks();
    return KZ_OK;
}

StringT LTextBox::GetToolTipText()
{
    // A text too long for the box is offered in full as the tool tip, unless the box keeps the
    // vertical keys.
    if (! mKeepsVerticalKeys && IsTextTruncated())
        return mText;
    return mToolTipText;
}

} // namespace KZ
