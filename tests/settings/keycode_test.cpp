#include "System/KeyUtils.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace KZ;
using namespace KZTest;

namespace
{

constexpr unsigned kCtrl = KeyCode::kFlagCtrl;
constexpr unsigned kShift = KeyCode::kFlagShift;
constexpr unsigned kAlt = KeyCode::kFlagAlt;
constexpr unsigned kCmd = KeyCode::kFlagCmd;

std::string Text (const StringT& text)
{
    return text.GetCString();
}

struct KeyTextCase
{
    KeyCode key;
    const char* name;
    const char* display;
    KeyCode parsed; // what the name reads back as
};

} // namespace

TEST (KeyNames, KeysRoundTripThroughTheirTextForms)
{
    const KeyTextCase cases[] = {
        { KeyCode (VKEY_F1, kCtrl | kShift), "Ctrl+Shift+VKEY_F1", "Ctrl+Shift+F1", KeyCode (VKEY_F1, kCtrl | kShift) },
        { KeyCode (VKEY_F1, kCtrl | kAlt | kShift), "Ctrl+Alt+Shift+VKEY_F1", "Ctrl+Alt+Shift+F1",
          KeyCode (VKEY_F1, kCtrl | kAlt | kShift) },
        { KeyCode (VKEY_LEFT, kShift), "Shift+VKEY_LEFT", "Shift+Left Arrow", KeyCode (VKEY_LEFT, kShift) },
        { KeyCode (VKEY_RETURN, 0), "VKEY_RETURN", "Return", KeyCode (VKEY_RETURN, 0) },
        { KeyCode (VKEY_NUMPAD5, kAlt), "Alt+VKEY_NUMPAD5", "Alt+Numpad 5", KeyCode (VKEY_NUMPAD5, kAlt) },
        { KeyCode (VKEY_DELETE, 0), "VKEY_DELETE", "Del", KeyCode (VKEY_DELETE, 0) },
        { KeyCode (VKEY_LAUNCH_APP2, 0), "VKEY_LAUNCH_APP2", "Launch App 2", KeyCode (VKEY_LAUNCH_APP2, 0) },
        // No display text for these two.
        { KeyCode (VKEY_BACK, 0), "VKEY_BACK", "", KeyCode (VKEY_BACK, 0) },
        { KeyCode (VKEY_TAB, kCtrl), "Ctrl+VKEY_TAB", "Ctrl+", KeyCode (VKEY_TAB, kCtrl) },
        // Shared ids: the name that sorts first, the display text of the first row.
        { KeyCode (0x15, 0), "VKEY_HANGEUL", "Kana", KeyCode (0x15, 0) },
        { KeyCode (0x19, 0), "VKEY_HANJA", "Hanja", KeyCode (0x19, 0) },
        { KeyCode (0x92, 0), "VKEY_OEM_FJ_JISHO", "NEC Equal", KeyCode (0x92, 0) },
        // Characters: the code in brackets; display for printable ones and Ctrl letters.
        { KeyCode::Character ('a', kAlt), "Alt+[97]", "Alt+a", KeyCode::Character ('a', kAlt) },
        { KeyCode::Character (1, 0), "[1]", "Ctrl+A", KeyCode::Character (1, 0) },
        { KeyCode::Character (26, 0), "[26]", "Ctrl+Z", KeyCode::Character (26, 0) },
        { KeyCode::Character ('~', 0), "[126]", "~", KeyCode::Character ('~', 0) },
        { KeyCode::Character ('!', 0), "[33]", "!", KeyCode::Character ('!', 0) },
        { KeyCode::Character (' ', 0), "[32]", "", KeyCode::Character (' ', 0) },
        { KeyCode::Character (27, 0), "[27]", "", KeyCode::Character (27, 0) },
        { KeyCode::Character (0xE9, 0), "[233]", "", KeyCode::Character (0xE9, 0) },
        // Cmd is written "Cmd+" but only the word COMMAND reads back as Cmd.
        { KeyCode (VKEY_F1, kAlt | kCmd), "Alt+Cmd+VKEY_F1", "Alt+Cmd+F1", KeyCode (VKEY_F1, kAlt) },
        // A key name holding SHIFT carries Shift when read.
        { KeyCode (VKEY_LSHIFT, 0), "VKEY_LSHIFT", "Left Shift", KeyCode (VKEY_LSHIFT, kShift) },
    };

    for (const KeyTextCase& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Text (KeyCodeToString (c.key)), c.name);
        EXPECT_EQ (Text (KeyCodeToDisplayText (c.key)), c.display);
        const KeyCode parsed = ParseKeyCode (c.name);
        EXPECT_EQ (parsed.code, c.parsed.code);
        EXPECT_EQ (parsed == c.key, c.parsed.code == c.key.code);
    }
}

TEST (KeyNames, DisplayTextNeedsNoEarlierLookup)
{
    // The first call of the process builds the tables itself.
    EXPECT_EQ (Text (KeyCodeToDisplayText (KeyCode (VKEY_LEFT, kShift))), "Shift+Left Arrow");
}

struct ParseCase
{
    const char* text;
    std::int32_t code;
    bool reported;
};

TEST (KeyNames, ParsingIsForgivingAndReportsCtrlOrShiftWithCharacters)
{
    const std::int32_t virtualKey = KeyCode::kVirtualKeyFlag;
    const ParseCase cases[] = {
        { "Cmd+VKEY_F1", KeyCode (VKEY_F1, 0).code, false },
        { "COMMAND+VKEY_F1", KeyCode (VKEY_F1, kCmd).code, false },
        { "ctrl alt vkey_f1", KeyCode (VKEY_F1, kCtrl | kAlt).code, false },
        { "vkey_return", KeyCode (VKEY_RETURN, 0).code, false },
        // Not a key name: no key, and no modifiers of it (the name form of
        // no key, "[0]", could not carry them back).
        { "VKEY_F1+CTRL", virtualKey, false },
        { "Ctrl+Shift+VKEY_F\x9b", virtualKey, false },
        { "VKEY_NOSUCHKEY", virtualKey, false },
        { "Ctrl+C", 'C', true },
        { "Shift+x", 'x', true },
        { "Command+z", 'z', false },
        { "ALT+a", 'a' | KeyCode::kAlt, false },
        { "Alt+[97]", 'a' | KeyCode::kAlt, false },
        { "x[66]", 66, false },
        { "[13]", 13, false },
        { "[70000]", 70000 & 0xFFFF, false },
        { "[65", virtualKey, false },
        { "", virtualKey, false },
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE (c.text);
        KeyCode parsed;
        const std::string written = CapturedStderrOf ([&] { parsed = ParseKeyCode (c.text); });
        EXPECT_EQ (parsed.code, c.code);
        EXPECT_EQ (IsAssertionFrom (written, "KeyUtils.cpp"), c.reported) << written;
        EXPECT_EQ (parsed.sides, 0u);
        EXPECT_EQ (parsed.extra, 0);
        // The name form reads back as the same name (but for Cmd, which the
        // name form writes and the reader does not take).
        if ((parsed.code & KeyCode::kCmd) == 0)
        {
            KeyCode again;
            CapturedStderrOf ([&] { again = ParseKeyCode (KeyCodeToString (parsed)); });
            EXPECT_TRUE (KeyCodeToString (again) == KeyCodeToString (parsed)) << KeyCodeToString (parsed).GetCString();
        }
    }
}

TEST (KeyNames, NameTableLookups)
{
    EXPECT_EQ (KeyNameToCode ("VKEY_F24"), 0x87);
    EXPECT_EQ (KeyNameToCode ("VKEY_Z"), 0x5A);
    EXPECT_EQ (KeyNameToCode ("VKEY_0"), 0x30);
    EXPECT_EQ (KeyNameToCode ("VKEY_SLEEP"), 0x5F);
    EXPECT_EQ (KeyNameToCode ("VKEY_KANJI"), 0x19);
    EXPECT_EQ (KeyNameToCode ("VKEY_OEM_FJ_ROYA"), 0x96);
    EXPECT_EQ (KeyNameToCode ("VKEY_MEDIA_PLAY_PAUSE"), 0xB3);
    EXPECT_EQ (KeyNameToCode ("vkey_f1"), 0); // exact match only
    EXPECT_EQ (KeyNameToCode ("VKEY_"), 0);

    // Every id from 0 to 255 with a name gives a name that maps back to it,
    // and every such id but BACK and TAB has a display text.
    int named = 0;
    for (int id = 0; id < 256; ++id)
    {
        const StringT name = KeyCodeToName (id);
        if (name.IsEmpty())
        {
            EXPECT_EQ (Text (KeyCodeToDisplayName (id)), "") << id;
            continue;
        }
        ++named;
        EXPECT_EQ (KeyNameToCode (name), id) << Text (name);
        EXPECT_EQ (KeyCodeToDisplayName (id).IsEmpty(), id == VKEY_BACK || id == VKEY_TAB) << id;
    }
    EXPECT_EQ (named, 145);
}

TEST (KeyCodes, ConstructorsAndEquality)
{
    const KeyCode f1 (VKEY_F1 | 0x100, KeyCode::kFlagExtra);
    EXPECT_EQ (f1.GetVirtualKey(), VKEY_F1);
    EXPECT_EQ (f1.code, KeyCode::kVirtualKeyFlag | (VKEY_F1 << 16) | KeyCode::kExtraModifier);
    EXPECT_TRUE (f1.IsVirtualKey());
    EXPECT_FALSE (f1.IsCharacter());

    // Side bits come from pairs of modifier flags.
    EXPECT_EQ (KeyCode (VKEY_A, 0x8 | 0x10).sides, 0x01u);
    EXPECT_EQ (KeyCode (VKEY_A, 0x8 | 0x20).sides, 0x02u);
    EXPECT_EQ (KeyCode::Character ('a', 0x1 | 0x2).sides, 0x04u);
    EXPECT_EQ (KeyCode::Character ('a', 0x1 | 0x4).sides, 0x08u);
    EXPECT_EQ (KeyCode (VKEY_A, 0x40 | 0x80 | 0x100).sides, 0x30u);
    EXPECT_EQ (KeyCode (VKEY_A, 0x200 | 0x400 | 0x800).sides, 0xC0u);
    EXPECT_EQ (KeyCode (VKEY_A, 0x10 | 0x20).sides, 0u); // sides without the modifier

    // Characters ignore Ctrl and Shift; nothing else does.
    EXPECT_EQ (KeyCode::Character ('a', kCtrl), KeyCode::Character ('a', kShift));
    EXPECT_EQ (KeyCode::Character ('a', kCtrl | kShift), KeyCode::Character ('a', 0));
    EXPECT_NE (KeyCode::Character ('a', kAlt), KeyCode::Character ('a', 0));
    EXPECT_NE (KeyCode::Character ('a', kCmd), KeyCode::Character ('a', 0));
    EXPECT_NE (KeyCode (VKEY_F1, kShift), KeyCode (VKEY_F1, 0));
    EXPECT_NE (KeyCode (VKEY_A, 0), KeyCode::Character ('A', 0));

    KeyCode sided (VKEY_F1, 0x8 | 0x10);
    sided.extra = 7;
    EXPECT_EQ (sided, KeyCode (VKEY_F1, 0x8));

    // A negative code is neither kind of key and writes only its modifiers.
    KeyCode negative;
    negative.code = static_cast<std::int32_t> (0x81000041u);
    EXPECT_FALSE (negative.IsCharacter());
    EXPECT_FALSE (negative.IsVirtualKey());
    EXPECT_EQ (Text (KeyCodeToString (negative)), "Ctrl+");
    EXPECT_EQ (negative, negative);
}
