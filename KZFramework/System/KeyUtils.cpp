/*
 * Turns key codes into text and text back into key codes. One static table of names, ids and
 * display texts feeds two maps, name to id and id to display text, which the lookups fill on first
 * need. Both text writers put the modifiers first and then the key, one from the name map and one
 * from the display map. ParseKeyCode goes the other way: it picks modifier words out of the text,
 * then reads a key name, a bracketed number or the last character.
 */
#include "System/KeyUtils.h"

#include "ObjectBase/Assertion.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

namespace KZ
{

namespace
{

struct KeyNameRow
{
    const char* name;
    int id;
    const char* display; // null: the key has no display text
};

// The # and ## operators take their operand unexpanded, so a key word that some header also
// defines as a macro still gives the right name and id. KZ_KEY (F1, "F1") becomes { "VKEY_F1",
// VKEY_F1, "F1" }.
#define KZ_KEY(name, display) { "VKEY_" #name, VKEY_##name, display }

// In insertion order: where several rows share an id, the first one's
// display text is kept.
const KeyNameRow kKeyNameRows[] = {
    { "VKEY_BACK", VKEY_BACK, nullptr }, { "VKEY_TAB", VKEY_TAB, nullptr },
    KZ_KEY (CLEAR, "Clear"), KZ_KEY (RETURN, "Return"), KZ_KEY (SHIFT, "Shift"), KZ_KEY (CONTROL, "Control"),
    KZ_KEY (MENU, "Menu"), KZ_KEY (PAUSE, "Pause"), KZ_KEY (CAPITAL, "Capital"), KZ_KEY (KANA, "Kana"),
    KZ_KEY (HANGEUL, "Hangeul"), KZ_KEY (HANGUL, "Hangul"), KZ_KEY (JUNJA, "Junja"), KZ_KEY (FINAL, "Final"),
    KZ_KEY (HANJA, "Hanja"), KZ_KEY (KANJI, "Kanji"), KZ_KEY (ESCAPE, "Escape"), KZ_KEY (CONVERT, "Convert"),
    KZ_KEY (NONCONVERT, "Non-convert"), KZ_KEY (ACCEPT, "Accept"), KZ_KEY (MODECHANGE, "Mode Change"),
    KZ_KEY (SPACE, "Space"), KZ_KEY (PAGEUP, "Page Up"), KZ_KEY (PAGEDN, "Page Down"), KZ_KEY (END, "End"),
    KZ_KEY (HOME, "Home"), KZ_KEY (LEFT, "Left Arrow"), KZ_KEY (UP, "Up Arrow"), KZ_KEY (RIGHT, "Right Arrow"),
    KZ_KEY (DOWN, "Down Arrow"), KZ_KEY (SELECT, "Select"), KZ_KEY (PRINT, "Print"), KZ_KEY (EXECUTE, "Execute"),
    KZ_KEY (SNAPSHOT, "Snapshot"), KZ_KEY (INSERT, "Insert"), KZ_KEY (DELETE, "Del"), KZ_KEY (HELP, "Help"),
    KZ_KEY (0, "0"), KZ_KEY (1, "1"), KZ_KEY (2, "2"), KZ_KEY (3, "3"), KZ_KEY (4, "4"),
    KZ_KEY (5, "5"), KZ_KEY (6, "6"), KZ_KEY (7, "7"), KZ_KEY (8, "8"), KZ_KEY (9, "9"),
    KZ_KEY (A, "A"), KZ_KEY (B, "B"), KZ_KEY (C, "C"), KZ_KEY (D, "D"), KZ_KEY (E, "E"), KZ_KEY (F, "F"),
    KZ_KEY (G, "G"), KZ_KEY (H, "H"), KZ_KEY (I, "I"), KZ_KEY (J, "J"), KZ_KEY (K, "K"), KZ_KEY (L, "L"),
    KZ_KEY (M, "M"), KZ_KEY (N, "N"), KZ_KEY (O, "O"), KZ_KEY (P, "P"), KZ_KEY (Q, "Q"), KZ_KEY (R, "R"),
    KZ_KEY (S, "S"), KZ_KEY (T, "T"), KZ_KEY (U, "U"), KZ_KEY (V, "V"), KZ_KEY (W, "W"), KZ_KEY (X, "X"),
    KZ_KEY (Y, "Y"), KZ_KEY (Z, "Z"),
    KZ_KEY (LWIN, "Left Win"), KZ_KEY (RWIN, "Right Win"), KZ_KEY (APPS, "Apps"), KZ_KEY (SLEEP, "Sleep"),
    KZ_KEY (NUMPAD0, "Numpad 0"), KZ_KEY (NUMPAD1, "Numpad 1"), KZ_KEY (NUMPAD2, "Numpad 2"),
    KZ_KEY (NUMPAD3, "Numpad 3"), KZ_KEY (NUMPAD4, "Numpad 4"), KZ_KEY (NUMPAD5, "Numpad 5"),
    KZ_KEY (NUMPAD6, "Numpad 6"), KZ_KEY (NUMPAD7, "Numpad 7"), KZ_KEY (NUMPAD8, "Numpad 8"),
    KZ_KEY (NUMPAD9, "Numpad 9"),
    KZ_KEY (MULTIPLY, "*"), KZ_KEY (ADD, "+"), KZ_KEY (SEPARATOR, "Separator"), KZ_KEY (SUBTRACT, "-"),
    KZ_KEY (DECIMAL, "."), KZ_KEY (DIVIDE, "/"),
    KZ_KEY (F1, "F1"), KZ_KEY (F2, "F2"), KZ_KEY (F3, "F3"), KZ_KEY (F4, "F4"), KZ_KEY (F5, "F5"),
    KZ_KEY (F6, "F6"), KZ_KEY (F7, "F7"), KZ_KEY (F8, "F8"), KZ_KEY (F9, "F9"), KZ_KEY (F10, "F10"),
    KZ_KEY (F11, "F11"), KZ_KEY (F12, "F12"), KZ_KEY (F13, "F13"), KZ_KEY (F14, "F14"), KZ_KEY (F15, "F15"),
    KZ_KEY (F16, "F16"), KZ_KEY (F17, "F17"), KZ_KEY (F18, "F18"), KZ_KEY (F19, "F19"), KZ_KEY (F20, "F20"),
    KZ_KEY (F21, "F21"), KZ_KEY (F22, "F22"), KZ_KEY (F23, "F23"), KZ_KEY (F24, "F24"),
    KZ_KEY (NUMLOCK, "Numlock"), KZ_KEY (SCROLL, "Scroll"),
    KZ_KEY (OEM_NEC_EQUAL, "NEC Equal"), KZ_KEY (OEM_FJ_JISHO, "Jisho"), KZ_KEY (OEM_FJ_MASSHOU, "Masshou"),
    KZ_KEY (OEM_FJ_TOUROKU, "Touroku"), KZ_KEY (OEM_FJ_LOYA, "Loya"), KZ_KEY (OEM_FJ_ROYA, "Roya"),
    KZ_KEY (LSHIFT, "Left Shift"), KZ_KEY (RSHIFT, "Right Shift"), KZ_KEY (LCONTROL, "Left Control"),
    KZ_KEY (RCONTROL, "Right Control"), KZ_KEY (LMENU, "Left Menu"), KZ_KEY (RMENU, "Right Menu"),
    KZ_KEY (BROWSER_BACK, "Browser Back"), KZ_KEY (BROWSER_FORWARD, "Browser Forward"),
    KZ_KEY (BROWSER_REFRESH, "Browser Refresh"), KZ_KEY (BROWSER_STOP, "Browser Stop"),
    KZ_KEY (BROWSER_SEARCH, "Browser Search"), KZ_KEY (BROWSER_FAVORITES, "Browser Favorites"),
    KZ_KEY (BROWSER_HOME, "Browser Home"), KZ_KEY (VOLUME_MUTE, "Volume Mute"),
    KZ_KEY (VOLUME_DOWN, "Volume Down"), KZ_KEY (VOLUME_UP, "Volume Up"),
    KZ_KEY (MEDIA_NEXT_TRACK, "Media Next Track"), KZ_KEY (MEDIA_PREV_TRACK, "Media Prev Track"),
    KZ_KEY (MEDIA_STOP, "Media Stop"), KZ_KEY (MEDIA_PLAY_PAUSE, "Media Play Pause"),
    KZ_KEY (LAUNCH_MAIL, "Launch Mail"), KZ_KEY (LAUNCH_MEDIA_SELECT, "Launch Media Select"),
    KZ_KEY (LAUNCH_APP1, "Launch App 1"), KZ_KEY (LAUNCH_APP2, "Launch App 2"),
};

#undef KZ_KEY

// Filled once by BuildKeyNameTables; read on the message thread only.
std::map<std::string, int>& NameMap()
{
    static std::map<std::string, int> map;
    return map;
}

std::map<int, std::string>& DisplayMap()
{
    static std::map<int, std::string> map;
    return map;
}

void EnsureTables()
{
    // The name map doubles as the built flag: one loop fills both maps, so a filled name map means
    // the display map is filled too.
    if (NameMap().empty())
        BuildKeyNameTables();
}

// The extra modifier bit and the left and right sides get no text.
void AppendModifiers (StringT& text, const KeyCode& key)
{
    if (key.HasCtrl())
        text += "Ctrl+";
    if (key.HasAlt())
        text += "Alt+";
    if (key.HasShift())
        text += "Shift+";
    if (key.HasCmd())
        text += "Cmd+";
}

} // namespace

void BuildKeyNameTables()
{
    for (const KeyNameRow& row : kKeyNameRows)
    {
        // emplace leaves an existing entry alone, so a second call replaces nothing, and the first
        // row of a shared id wins: 0x15 comes as KANA, HANGEUL and HANGUL and displays as Kana.
        NameMap().emplace (row.name, row.id);
        if (row.display != nullptr)
            DisplayMap().emplace (row.id, row.display);
    }
}

// Gives 0 for an unknown name; no row can be confused with it, as the lowest id in the table is
// 0x08.
int KeyNameToCode (const StringT& name)
{
    EnsureTables();
    const auto found = NameMap().find (std::string (name.GetCString(), static_cast<std::size_t> (name.GetLength())));
    return found != NameMap().end() ? found->second : 0;
}

// Walks the map in name order up to the first match. That need not be the row whose display text
// is kept: 0x15 gives VKEY_HANGEUL here but Kana for display.
StringT KeyCodeToName (int virtualKey)
{
    EnsureTables();
    for (const auto& entry : NameMap())
        if (entry.second == virtualKey)
            return StringT (entry.first.c_str());
    return StringT();
}

StringT KeyCodeToDisplayName (int virtualKey)
{
    EnsureTables();
    // operator[] adds an empty string for an id without an entry, such as 0x08, so this lookup can
    // change the map.
    return StringT (DisplayMap()[virtualKey].c_str());
}

// A character is written as its number, so 97 with Alt gives Alt+[97]. A negative code, or a
// virtual key whose id has no name, leaves just the modifiers in the text.
StringT KeyCodeToString (const KeyCode& key)
{
    StringT text;
    AppendModifiers (text, key);
    if (key.IsVirtualKey())
        text += KeyCodeToName (key.GetVirtualKey());
    else if (key.IsCharacter())
        text += StringT::Format ("[%d]", key.GetCharacter());
    return text;
}

StringT KeyCodeToDisplayText (const KeyCode& key)
{
    StringT text;
    AppendModifiers (text, key);
    if (key.IsVirtualKey())
    {
        text += KeyCodeToDisplayName (key.GetVirtualKey());
    }
    else if (key.IsCharacter())
    {
        const int character = key.GetCharacter();
        // Codes 1 to 26 are the control characters of A to Z, 64 below their letters: 3 gives 67,
        // so Ctrl+C. Beyond these, the visible ASCII characters 33 to 126 are shown; a space (32)
        // adds nothing.
        if (character >= 1 && character <= 26)
            text += StringT::Format ("Ctrl+%c", static_cast<char> (character + 64));
        else if (character >= 33 && character <= 126)
            text += StringT (static_cast<char> (character));
    }
    return text;
}

KeyCode ParseKeyCode (const StringT& text)
{
    const std::string original (text.GetCString(), static_cast<std::size_t> (text.GetLength()));
    // The upper-case copy serves to find words in any case; the original is kept because case
    // matters for a character key. toupper needs an unsigned char value, hence the cast.
    std::string upper = original;
    for (char& c : upper)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));

    const bool ctrl = upper.find ("CTRL") != std::string::npos;
    const bool alt = upper.find ("ALT") != std::string::npos;
    const bool shift = upper.find ("SHIFT") != std::string::npos;
    const bool command = upper.find ("COMMAND") != std::string::npos;
    const std::size_t keyName = upper.find ("VKEY_");

    if (keyName != std::string::npos)
    {
        const unsigned flags = (ctrl ? KeyCode::kFlagCtrl : 0u) | (alt ? KeyCode::kFlagAlt : 0u)
                             | (shift ? KeyCode::kFlagShift : 0u) | (command ? KeyCode::kFlagCmd : 0u);
        // The name runs from VKEY_ to the end of the text, so anything after it makes it unknown.
        // For ctrl+vkey_f1 the id is 0x70 and the code becomes 0x21700000.
        const int virtualKey = KeyNameToCode (StringT (upper.c_str() + keyName));
        // A name that names no key is no key: modifiers of nothing would not
        // read back from the name form, which writes no key as "[0]".
        if (virtualKey == 0)
            return KeyCode (0, 0);
        return KeyCode (virtualKey, flags);
    }

    // A character already carries Ctrl and Shift in itself.
    KZ_ASSERT (! ctrl && ! shift);
    const unsigned flags = alt ? KeyCode::kFlagAlt : 0u;

    const std::size_t open = original.find ('[');
    if (open == std::string::npos)
    {
        if (original.empty())
            return KeyCode (0, 0);
        // The cast keeps a byte above 127 from being sign-extended, which would set the modifier
        // bits and turn the code negative.
        return KeyCode::Character (static_cast<unsigned char> (original.back()), flags);
    }
    const std::size_t close = original.find (']');
    if (close == std::string::npos)
        return KeyCode (0, 0);
    // In Alt+[97] the brackets are at 4 and 7, so two characters from 5 are taken. A closing
    // bracket ahead of the opening one gives an empty text, which strtol reads as 0.
    const std::string number = close > open ? original.substr (open + 1, close - open - 1) : std::string();
    const long value = std::strtol (number.c_str(), nullptr, 10);
    // Keeping 16 bits stops a large number from reaching the virtual-key and modifier bits: 65633
    // becomes 97.
    return KeyCode::Character (static_cast<std::uint16_t> (value), flags);
}

} // namespace KZ
